// Strip charts on plain canvas: each chart draws some telemetry columns over a
// shared time window, with a shared cursor and two markers (A, B) whose
// difference the read-out shows.
"use strict";

const Plot = (() => {
  const colours = ["#1565c0", "#c62828", "#2e7d32", "#ef6c00", "#6a1b9a", "#00838f"];

  // The first row index whose time is at or after t (rows sorted by time).
  function firstAtOrAfter(rows, t) {
    let low = 0, high = rows.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (rows[mid][0] < t) low = mid + 1; else high = mid;
    }
    return low;
  }

  class Chart {
    // layout: {title, unit, series: [{column, label, dashed, steps}], band: [[minColumn, maxColumn], ..], names: {col: {value: text}}}
    constructor(parent, layout, view) {
      this.layout = layout;
      this.view = view;
      this.canvas = document.createElement("canvas");
      this.canvas.className = "chart";
      this.canvas.dataset.title = layout.title;
      parent.appendChild(this.canvas);
      this.canvas.addEventListener("mousemove", (e) => view.setCursor(this.timeAt(e)));
      this.canvas.addEventListener("mouseleave", () => view.setCursor(null));
      this.canvas.addEventListener("click", (e) => view.setMarker(e.shiftKey ? "B" : "A", this.timeAt(e)));
    }

    timeAt(event) {
      const r = this.canvas.getBoundingClientRect();
      const [t0, t1] = this.view.window();
      const plotLeft = 50, plotWidth = r.width - 60;
      return t0 + (t1 - t0) * Math.min(1, Math.max(0, (event.clientX - r.left - plotLeft) / plotWidth));
    }

    draw(rows, index) {
      const c = this.canvas, ratio = window.devicePixelRatio || 1;
      const width = c.clientWidth, height = c.clientHeight;
      if (c.width !== Math.round(width * ratio)) { c.width = Math.round(width * ratio); c.height = Math.round(height * ratio); }
      const g = c.getContext("2d");
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.clearRect(0, 0, width, height);
      const left = 50, right = width - 10, top = 16, bottom = height - 16;
      const [t0, t1] = this.view.window();
      const from = Math.max(0, firstAtOrAfter(rows, t0) - 1), to = Math.min(rows.length, firstAtOrAfter(rows, t1) + 1);
      const columns = this.layout.series.map((s) => index[s.column]).filter((i) => i !== undefined);
      const bands = (this.layout.band || []).map(([a, b]) => [index[a], index[b]]).filter(([a, b]) => a !== undefined && b !== undefined);
      let low = Infinity, high = -Infinity;
      for (let i = from; i < to; i++) {
        for (const k of columns.concat(bands.flat())) {
          const v = rows[i][k];
          if (v !== null) { if (v < low) low = v; if (v > high) high = v; }
        }
      }
      if (!isFinite(low)) { low = 0; high = 1; }
      if (high - low < 1e-6) { high += 0.5; low -= 0.5; }
      const pad = (high - low) * 0.08; low -= pad; high += pad;
      const x = (t) => left + (right - left) * (t - t0) / (t1 - t0);
      const y = (v) => bottom - (bottom - top) * (v - low) / (high - low);
      this.scale = {low, high};
      // Axes and grid.
      g.strokeStyle = "#ddd"; g.fillStyle = "#555"; g.font = "10px sans-serif"; g.lineWidth = 1;
      for (let k = 0; k <= 4; k++) {
        const v = low + (high - low) * k / 4, py = y(v);
        g.beginPath(); g.moveTo(left, py); g.lineTo(right, py); g.stroke();
        g.fillText(v.toPrecision(3), 2, py + 3);
      }
      g.fillStyle = "#222"; g.font = "bold 11px sans-serif";
      g.fillText(this.layout.title + (this.layout.unit ? " [" + this.layout.unit + "]" : ""), left, 11);
      // The current's extremes in each row's interval: a band under the line.
      g.fillStyle = "rgba(21,101,192,0.15)";
      for (const [a, b] of bands) {
        for (let i = from + 1; i < to; i++) {
          const r = rows[i], p = rows[i - 1];
          if (r[a] === null || r[b] === null) continue;
          g.fillRect(x(p[0]), y(r[b]), Math.max(1, x(r[0]) - x(p[0])), Math.max(1, y(r[a]) - y(r[b])));
        }
      }
      let legendX = left + 180;
      this.layout.series.forEach((s, n) => {
        const k = index[s.column];
        if (k === undefined) return;
        g.strokeStyle = colours[n % colours.length]; g.lineWidth = 1.3;
        g.setLineDash(s.dashed ? [5, 3] : []);
        g.beginPath();
        let drawing = false, lastY = 0;
        for (let i = from; i < to; i++) {
          const v = rows[i][k];
          if (v === null) { drawing = false; continue; }
          const px = x(rows[i][0]), py = y(v);
          if (!drawing) g.moveTo(px, py);
          else if (s.steps) { g.lineTo(px, lastY); g.lineTo(px, py); }
          else g.lineTo(px, py);
          drawing = true; lastY = py;
        }
        g.stroke(); g.setLineDash([]);
        g.fillStyle = colours[n % colours.length]; g.font = "10px sans-serif";
        g.fillText(s.label, legendX, 11); legendX += g.measureText(s.label).width + 14;
      });
      // Named steps of a state machine at the right edge.
      if (this.layout.names && to > from) {
        const last = rows[to - 1];
        g.fillStyle = "#222"; g.font = "11px sans-serif";
        let line = 0;
        this.layout.series.forEach((s) => {
          const k = index[s.column], names = this.layout.names[s.column];
          if (k === undefined || !names || last[k] === null) return;
          g.fillText(s.label + ": " + (names[last[k]] || last[k]), right - 230, bottom - 4 - 12 * line++);
        });
      }
      // Cursor and markers.
      const mark = (t, colour, label) => {
        if (t === null || t < t0 || t > t1) return;
        g.strokeStyle = colour; g.beginPath(); g.moveTo(x(t), top); g.lineTo(x(t), bottom); g.stroke();
        if (label) { g.fillStyle = colour; g.fillText(label, x(t) + 2, bottom - 2); }
      };
      mark(this.view.cursor, "#888", "");
      mark(this.view.markers.A, "#6a1b9a", "A");
      mark(this.view.markers.B, "#00838f", "B");
      g.fillStyle = "#555"; g.font = "10px sans-serif";
      g.fillText(t0.toFixed(2) + " s", left, height - 3);
      g.fillText(t1.toFixed(2) + " s", right - 40, height - 3);
    }

    // "label=value" of each series at the row nearest t.
    valuesAt(rows, index, t) {
      if (!rows.length) return [];
      let i = Math.min(rows.length - 1, firstAtOrAfter(rows, t));
      if (i > 0 && Math.abs(rows[i - 1][0] - t) < Math.abs(rows[i][0] - t)) i--;
      return this.layout.series.filter((s) => index[s.column] !== undefined)
        .map((s) => ({label: s.label, value: rows[i][index[s.column]], time: rows[i][0]}));
    }
  }

  return {Chart, firstAtOrAfter, colours};
})();
