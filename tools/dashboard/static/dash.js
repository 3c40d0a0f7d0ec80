// The dashboard page: one WebSocket to the server that served it (the token
// from the page's own URL), live plots of the telemetry, the console, the CAN
// frames, the inputs and the step-response captures.
"use strict";

const $ = (id) => document.getElementById(id);
const token = new URLSearchParams(location.search).get("token") || "";
const dash = {rows: [], columns: [], index: {}, lastTime: null, socket: null, replies: {}, nextId: 1,
              held: false, heldAt: null, captures: [], armed: null, state: {}};
window.dash = dash;  // for the browser tests and the curious

const fsm0Names = {0: "idle", 1: "CAN", 2: "CAN lost", 3: "CAN recovery", 4: "CAN failed", 5: "manual", 6: "local"};
const fsm1Names = {0: "stopped", 1: "field build-up reverse", 2: "field build-up forward", 3: "running reverse",
                   4: "running forward", 5: "run-down from reverse", 6: "run-down from forward"};
const chartLayouts = [
  {title: "armature current", unit: "A", band: [["armature_min_A", "armature_max_A"]],
   series: [{column: "armature_A", label: "actual"}, {column: "armature_ref_A", label: "reference", dashed: true},
            {column: "armature_measured_A", label: "measured"}]},
  {title: "field current", unit: "A", band: [["field_min_A", "field_max_A"]],
   series: [{column: "field_A", label: "actual"}, {column: "field_ref_A", label: "reference", dashed: true},
            {column: "field_limit_A", label: "limit", dashed: true}]},
  {title: "speed", unit: "km/h, rad/s", band: [["cycle_low_km_h", "cycle_high_km_h"]],
   series: [{column: "speed_km_h", label: "km/h"}, {column: "speed_rad_s", label: "rad/s"},
            {column: "cycle_reference_km_h", label: "cycle ±2 km/h", dashed: true}]},
  {title: "bus voltage", unit: "V", series: [{column: "bus_V", label: "bus"}]},
  {title: "duty", unit: "", series: [{column: "duty_ch1", label: "CH1 motoring"}, {column: "duty_ch2", label: "CH2 regen"},
                                      {column: "duty_ch3", label: "CH3 field -"}, {column: "duty_ch4", label: "CH4 field +"}]},
  {title: "states", unit: "", names: {stav_FSM0: fsm0Names, stav: fsm1Names},
   series: [{column: "stav_FSM0", label: "mode", steps: true}, {column: "stav", label: "direction", steps: true}]},
];

// The shared view of every chart: the time window, the cursor, the markers.
const view = {
  cursor: null, markers: {A: null, B: null},
  seconds: () => Number($("window").value),
  window() {
    const end = dash.held ? dash.heldAt : (dash.lastTime === null ? 0 : dash.lastTime);
    const seconds = this.seconds();
    return [end - seconds, end];
  },
  setCursor(t) { this.cursor = t; showReadout(); requestDraw(); },
  setMarker(which, t) { this.markers[which] = t; showReadout(); requestDraw(); },
};
const charts = chartLayouts.map((layout) => new Plot.Chart($("charts"), layout, view));

function showReadout() {
  const parts = [];
  const t = view.cursor;
  if (t !== null) {
    for (const chart of charts) {
      const values = chart.valuesAt(dash.rows, dash.index, t);
      if (values.length) parts.push(chart.layout.title + ": " + values.map((v) => v.label + "=" + format(v.value)).join(" "));
    }
    if (parts.length) parts.unshift("t=" + t.toFixed(3) + " s");
  }
  const {A, B} = view.markers;
  if (A !== null && B !== null) {
    const a = charts[0].valuesAt(dash.rows, dash.index, A), b = charts[0].valuesAt(dash.rows, dash.index, B);
    const delta = a.map((v, i) => v.label + " " + format(b[i].value - v.value)).join(", ");
    parts.push("B−A: " + (B - A).toFixed(3) + " s; armature " + delta);
  }
  $("cursor-readout").textContent = parts.join("\n");
}

function format(v) { return v === null || v === undefined || isNaN(v) ? "–" : Number(v).toFixed(3); }

// At most 25 redraws a second: rows come at 50 per second, and the eye gains
// nothing from redrawing six charts for each.
const kDrawIntervalMs = 40;
let drawPending = false, lastDraw = 0;
function requestDraw() {
  if (drawPending) return;
  drawPending = true;
  setTimeout(() => requestAnimationFrame((now) => {
    drawPending = false;
    lastDraw = now;
    for (const chart of charts) chart.draw(dash.rows, dash.index);
    drawSteps();
  }), Math.max(0, kDrawIntervalMs - (performance.now() - lastDraw)));
}

// The link.
function send(message) {
  if (dash.socket && dash.socket.readyState === WebSocket.OPEN) dash.socket.send(JSON.stringify(message));
}

function control(line) {
  const id = dash.nextId++;
  send({type: "control", id, line});
  return new Promise((resolve) => { dash.replies[id] = resolve; });
}

function showReply(line, text) {
  const box = $("control-reply");
  box.textContent = line + " → " + text;
  box.className = "reply" + (text.startsWith("error") ? " error" : "");
}

async function controlAndShow(line) { showReply(line, await control(line)); }

function connect() {
  const socket = new WebSocket("ws://" + location.host + "/ws?token=" + encodeURIComponent(token));
  dash.socket = socket;
  socket.onopen = () => { $("link-state").textContent = "connected"; $("link-state").className = "badge ok"; };
  socket.onclose = () => {
    $("link-state").textContent = "disconnected"; $("link-state").className = "badge bad";
    setTimeout(connect, 1000);
  };
  socket.onmessage = (event) => receive(JSON.parse(event.data));
}

function setColumns(columns) {
  dash.columns = columns;
  dash.index = {};
  columns.forEach((name, i) => { dash.index[name] = i; });
}

function addRows(rows) {
  if (!rows.length) return;
  for (const row of rows) {
    dash.rows.push(row);
    dash.lastTime = row[0];
    checkTrigger(row);
  }
  const limit = 5 * 60 * 50;
  if (dash.rows.length > limit * 1.2) dash.rows.splice(0, dash.rows.length - limit);
  $("sim-time").textContent = dash.lastTime.toFixed(3);
  requestDraw();
}

function receive(m) {
  switch (m.type) {
    case "hello":
      setColumns(m.columns); dash.rows = []; dash.lastTime = null;
      $("console").textContent = ""; appendConsole(m.console || "");
      $("log").textContent = ""; for (const [stream, line] of m.log || []) appendLog(line);
      showState(m.state); if (m.vcu) showVcu(m.vcu); showCan(m.can || []);
      $("cycle-name").innerHTML = (m.cycles || []).map((c) => "<option>" + c + "</option>").join("");
      $("plot-source").textContent = m.source === "frames"
        ? "A real board: rows from its CAN frames 4 to 7 (armature and field current, reference in force, " +
          "states), one of them every 50 ms and each every 200 ms, timed by the wall clock; no band of extremes, " +
          "no duties, speed or bus voltage, and the run's controls are the board's own."
        : "Rows from the virtual board's telemetry, " + m.rate +
          " per simulated second; the band shows each row's lowest and highest current.";
      break;
    case "columns": setColumns(m.columns); dash.rows = []; dash.lastTime = null; break;
    case "rows": addRows(m.rows); break;
    case "console": appendConsole(m.text); break;
    case "log": appendLog(m.line); break;
    case "state": showState(m.state); break;
    case "vcu": showVcu(m.vcu); break;
    case "can": showCan(m.frames); break;
    case "reply": { const r = dash.replies[m.id]; delete dash.replies[m.id]; if (r) r(m.text); break; }
    case "error":
      if (m.id && dash.replies[m.id]) { dash.replies[m.id]("error " + m.text); delete dash.replies[m.id]; }
      else showReply("page", "error " + m.text);
      break;
    case "restarted": dash.rows = []; dash.lastTime = null; $("hazard").hidden = true; $("console").textContent = ""; break;
    case "recording": addRecording(m.kind, m.table); break;
    case "cycle_report": $("cycle-report").textContent = JSON.stringify(m.report, null, 1); break;
  }
}

function appendConsole(text) {
  const box = $("console");
  box.textContent = (box.textContent + text).slice(-128 * 1024);
  box.scrollTop = box.scrollHeight;
}

function appendLog(line) {
  const box = $("log");
  box.textContent = (box.textContent + line + "\n").slice(-32 * 1024);
  box.scrollTop = box.scrollHeight;
  // A hazard the run was told to allow is a warning; one that is not stops the run (the ended state).
  if (/^kelvara-vb: warning: .*\(allowed\)/.test(line)) showHazard(line, true);
}

function showHazard(text, allowed) {
  const banner = $("hazard");
  banner.hidden = false;
  banner.classList.toggle("allowed", Boolean(allowed));
  banner.textContent = allowed ? "Allowed hazard: " + text.replace(/^kelvara-vb: warning: /, "")
    : "Stopped " + text + " — Fresh start begins a new run.";
}

function showState(state) {
  dash.state = state || {};
  const badge = $("run-state");
  if (state.ended) {
    badge.textContent = "ended" + (state.ended.time !== null ? " at " + state.ended.time.toFixed(3) + " s" : "") +
      (state.ended.status ? " (status " + state.ended.status + ")" : "");
    badge.className = "badge bad";
    if (state.ended.status === 1 && state.ended.reason) showHazard("at " + state.ended.time.toFixed(6) + " s: " + state.ended.reason);
  } else {
    badge.textContent = state.running ? (state.paused ? "paused" : "running ×" + state.speed) : "no board";
    const speed = [...$("speed").options].find((o) => Number(o.value) === state.speed);
    if (speed) $("speed").value = speed.value;
    badge.className = "badge " + (state.paused ? "warn" : state.running ? "ok" : "");
  }
}

function showVcu(vcu) {
  $("vcu-state").textContent = vcu.sending ? (vcu.dead_man ? "stopped sending: the page did not answer (dead-man)" :
    "sending: reference " + vcu.reference_A + " A, lever " + vcu.lever) : "not sending";
  for (const b of document.querySelectorAll("#vcu-lever button")) b.classList.toggle("on", b.dataset.lever === vcu.lever);
}

function showCan(frames) {
  const body = $("can-table").querySelector("tbody");
  frames.sort((a, b) => a.id - b.id);
  body.innerHTML = "";
  for (const f of frames) {
    const tr = document.createElement("tr");
    const signals = Object.entries(f.signals || {}).map(([name, s]) =>
      name + "=" + (s.name ? s.name + " (" + s.value + ")" : s.value + (s.unit ? " " + s.unit : ""))).join(", ");
    for (const text of [f.id, (f.name || "?") + (f.sent ? " (sent)" : ""), f.rate, f.count, signals || f.data]) {
      const td = document.createElement("td"); td.textContent = text; tr.appendChild(td);
    }
    tr.dataset.id = f.id;
    body.appendChild(tr);
  }
}

// Step response: armed, the next change of the reference by more than the
// threshold captures the window around it.
function stepColumns() {
  return $("step-signal").value === "field" ? ["field_A", "field_ref_A"] : ["armature_A", "armature_ref_A"];
}

function checkTrigger(row) {
  const armed = dash.armed;
  if (!armed) return;
  const [actual, reference] = stepColumns().map((c) => dash.index[c]);
  const value = row[reference];
  if (value === null) return;
  if (armed.triggerAt === null) {
    if (armed.last !== null && Math.abs(value - armed.last) >= armed.threshold) {
      armed.triggerAt = row[0];
      $("step-state").textContent = "triggered at " + row[0].toFixed(3) + " s, capturing";
    }
    armed.last = value;
    return;
  }
  if (row[0] >= armed.triggerAt + armed.after) {
    const from = Plot.firstAtOrAfter(dash.rows, armed.triggerAt - armed.before);
    const to = Plot.firstAtOrAfter(dash.rows, armed.triggerAt + armed.after + 1e-9);
    const points = dash.rows.slice(from, to).map((r) => [r[0] - armed.triggerAt, r[actual], r[reference]]);
    dash.captures.push({at: armed.triggerAt, points, label: "t=" + armed.triggerAt.toFixed(2) + " s"});
    if (dash.captures.length > 4) dash.captures.shift();
    dash.armed = null;
    $("step-state").textContent = "captured " + dash.captures.length + " (last at " + armed.triggerAt.toFixed(3) + " s)";
    requestDraw();
  }
}

// A recorder's table (time in us, current in mA) among the step captures.
function addRecording(kind, table) {
  const points = table.rows.map(([us, mA]) => [us * 1e-6, mA * 1e-3, null]);
  dash.captures.push({at: null, points, label: "recorder " + kind + " (" + table.rows.length + " samples)"});
  if (dash.captures.length > 4) dash.captures.shift();
  $("step-state").textContent = "recorder " + kind + ": " + table.rows.length + " samples";
  requestDraw();
}

function drawSteps() {
  const c = $("step-chart"), g = c.getContext("2d");
  g.clearRect(0, 0, c.width, c.height);
  if (!dash.captures.length) return;
  let t0 = Infinity, t1 = -Infinity, low = Infinity, high = -Infinity;
  for (const cap of dash.captures) for (const [t, a, r] of cap.points) {
    t0 = Math.min(t0, t); t1 = Math.max(t1, t);
    for (const v of [a, r]) if (v !== null) { low = Math.min(low, v); high = Math.max(high, v); }
  }
  if (high - low < 1e-6) { high += 1; low -= 1; }
  const x = (t) => 30 + (c.width - 40) * (t - t0) / Math.max(1e-6, t1 - t0);
  const y = (v) => c.height - 15 - (c.height - 30) * (v - low) / (high - low);
  dash.captures.forEach((cap, n) => {
    for (const [k, dashed] of [[1, false], [2, true]]) {
      g.strokeStyle = Plot.colours[n % Plot.colours.length]; g.setLineDash(dashed ? [4, 3] : []);
      g.beginPath();
      cap.points.forEach((p, i) => { if (p[k] !== null) (i ? g.lineTo(x(p[0]), y(p[k])) : g.moveTo(x(p[0]), y(p[k]))); });
      g.stroke();
    }
    g.setLineDash([]); g.fillStyle = Plot.colours[n % Plot.colours.length];
    g.fillText(cap.label, 35, 12 + 11 * n);
  });
  g.fillStyle = "#555"; g.fillText(low.toPrecision(3), 0, c.height - 15); g.fillText(high.toPrecision(3), 0, 12);
}

// Exports of what is shown.
function download(name, url) {
  const a = document.createElement("a"); a.href = url; a.download = name; document.body.appendChild(a); a.click(); a.remove();
}

$("export-csv").onclick = () => {
  const [t0, t1] = view.window();
  const rows = dash.rows.filter((r) => r[0] >= t0 && r[0] <= t1);
  const text = dash.columns.join(",") + "\n" + rows.map((r) => r.map((v) => v === null ? "" : v).join(",")).join("\n") + "\n";
  download("kelvara-" + t0.toFixed(2) + "-" + t1.toFixed(2) + ".csv", URL.createObjectURL(new Blob([text], {type: "text/csv"})));
};
$("export-png").onclick = () => {
  const sheet = document.createElement("canvas");
  const list = charts.map((chart) => chart.canvas);
  sheet.width = Math.max(...list.map((c) => c.width)); sheet.height = list.reduce((h, c) => h + c.height, 0);
  const g = sheet.getContext("2d"); g.fillStyle = "#fff"; g.fillRect(0, 0, sheet.width, sheet.height);
  let top = 0; for (const c of list) { g.drawImage(c, 0, top); top += c.height; }
  download("kelvara-plots.png", sheet.toDataURL("image/png"));
};

// Holding the plots and scrolling back through the rows kept.
$("freeze").onclick = () => {
  dash.held = !dash.held;
  dash.heldAt = dash.lastTime;
  $("freeze").textContent = dash.held ? "Follow live" : "Hold plots";
  $("scroll").disabled = !dash.held; $("scroll").value = 1000;
  requestDraw();
};
$("scroll").oninput = () => {
  if (!dash.rows.length) return;
  const first = dash.rows[0][0] + view.seconds(), last = dash.lastTime;
  dash.heldAt = first + (last - first) * Number($("scroll").value) / 1000;
  requestDraw();
};
$("window").onchange = requestDraw;

// Run controls and inputs: lines for the board's control socket.
$("pause").onclick = () => controlAndShow("pause");
$("resume").onclick = () => controlAndShow("resume");
$("reset").onclick = () => controlAndShow("reset");
$("speed").onchange = () => controlAndShow("speed " + $("speed").value);
$("restart").onclick = () => send({type: "restart"});
$("cycle-run").onclick = () => { $("cycle-report").textContent = "running…"; send({type: "restart", cycle: $("cycle-name").value}); };
$("pedal").oninput = () => { $("pedal-value").textContent = $("pedal").value + " %"; };
$("pedal").onchange = () => controlAndShow("pedal " + $("pedal").value + "%");
$("local-lever").onchange = () => controlAndShow("lever " + $("local-lever").value);
$("break").onchange = () => controlAndShow("break " + ($("break").checked ? "on" : "off"));
$("load").oninput = () => { $("load-value").textContent = $("load").value + " N m"; };
$("load").onchange = () => controlAndShow("load " + $("load").value);
$("grade").oninput = () => { $("grade-value").textContent = $("grade").value + " %"; };
$("grade").onchange = () => controlAndShow("grade " + $("grade").value);
$("battery").oninput = () => { $("battery-value").textContent = $("battery").value + " V"; };
$("battery").onchange = () => controlAndShow("battery " + $("battery").value + " ramp 0.5");
$("battery-connected").onchange = () => controlAndShow("battery " + ($("battery-connected").checked ? "connect" : "disconnect"));
$("control-form").onsubmit = (e) => { e.preventDefault(); const line = $("control-line").value; if (line.trim()) controlAndShow(line); };
$("console-form").onsubmit = (e) => {
  e.preventDefault();
  const command = $("console-line").value.trim();
  if (command) send({type: "console", command});
  $("console-line").value = "";
};
for (const b of document.querySelectorAll("#console-buttons button")) b.onclick = () => send({type: "console", command: b.dataset.command});
$("record-start").onclick = () => send({type: "console", command: "record " + $("record-kind").value + " " + $("record-percent").value});

// The vehicle control unit: the server sends its frames while this page answers.
$("vcu-sending").onchange = () => send({type: "vcu", sending: $("vcu-sending").checked});
$("vcu-request").onchange = () => send({type: "vcu", request_can_mode: $("vcu-request").checked});
$("vcu-reference").oninput = () => {
  $("vcu-reference-value").textContent = $("vcu-reference").value + " A";
  send({type: "vcu", reference_A: Number($("vcu-reference").value)});
};
for (const b of document.querySelectorAll("#vcu-lever button")) b.onclick = () => send({type: "vcu", lever: b.dataset.lever});

$("step-arm").onclick = () => {
  dash.armed = {threshold: Number($("step-threshold").value), before: Number($("step-before").value),
                after: Number($("step-after").value), last: null, triggerAt: null};
  $("step-state").textContent = "armed";
};
$("step-clear").onclick = () => { dash.captures = []; requestDraw(); };

// The dead-man's heartbeat: a hidden, throttled or closed page stops answering.
setInterval(() => { if (!document.hidden) send({type: "alive"}); }, 100);
window.addEventListener("resize", requestDraw);
connect();
