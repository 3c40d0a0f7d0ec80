"""Figures of the dashboard (a benchmark, not a test): the latency from a move
of the reference slider to the first row that shows it (the firmware's
In_ref_kotva in the armature reference column), and the CPU the server and the
browser take at 50 rows per second.
usage: dashboard_bench.py KELVARA_DASH [SECONDS]"""
import os
import statistics
import sys
import time

from browser_test import Page, browser
from dashboard_session import DashSession, wait_until

DASH = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def descendants(pid):
    children = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            children += [int(c) for c in f.read().split()]
    return children + [d for c in children for d in descendants(c)]


def main():
    with DashSession(DASH) as session:
        driver = browser()
        page = Page(driver)
        try:
            driver.get(session.url)
            wait_until(lambda: page.sim_time(), 30, "rows")
            page.element("vcu-sending").click()
            driver.find_element("css selector", "#vcu-lever button[data-lever='D']").click()
            wait_until(lambda: page.last("stav") == 4, 30, "running forward")
            # Latency: the page stamps each move and each row's arrival.
            page.js("""
              window.bench = {moves: [], seen: []};
              const original = window.receive;
              window.receive = (m) => {
                original(m);
                if (m.type !== 'rows') return;
                const b = window.bench, ref = window.dash.index['armature_ref_A'];
                for (const row of m.rows) {
                  const pending = b.moves.find((mv) => !mv.seen && Math.abs(row[ref] - mv.value) < 1e-6);
                  if (pending) { pending.seen = performance.now(); pending.time = row[0]; }
                }
              };""")
            slider = page.element("vcu-reference")
            for n in range(10):
                value = 10 + 2 * (n % 2) + n
                page.js("window.bench.moves.push({value: arguments[1], at: performance.now()});"
                        "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'));",
                        slider, value)
                wait_until(lambda: page.js("return window.bench.moves.every(m => m.seen);"), 10, "the row")
                time.sleep(0.3)
            delays = page.js("return window.bench.moves.map(m => m.seen - m.at);")
            print(f"slider move to the first row showing In_ref_kotva: median {statistics.median(delays):.0f} ms, "
                  f"range {min(delays):.0f} to {max(delays):.0f} ms over {len(delays)} moves")
            # CPU at 50 rows per second: the server (with its board and console client) and the browser.
            server = session.process.pid
            board = [p for p in descendants(server)]
            browser_pids = descendants(driver.service.process.pid)
            groups = {"server (python)": [server], "board and console client": board, "browser": browser_pids}
            before = {name: sum(cpu_seconds(p) for p in pids) for name, pids in groups.items()}
            start = time.monotonic()
            time.sleep(SECONDS)
            wall = time.monotonic() - start
            for name, pids in groups.items():
                used = sum(cpu_seconds(p) for p in pids if os.path.exists(f"/proc/{p}")) - before[name]
                print(f"CPU of the {name}: {100 * used / wall:.1f} % of one core over {wall:.0f} s")
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
