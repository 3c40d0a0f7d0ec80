"""The dashboard in a real browser: Debian's chromium, headless, driven by
selenium against kelvara-dash and its virtual board.
usage: browser_test.py KELVARA_DASH DASHBOARD_TESTS_DIR"""
import os
import re
import shutil
import sys
import time
import unittest

from dashboard_session import DashSession, wait_until

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
DASH = sys.argv[1] if len(sys.argv) > 1 else None
HERE = os.path.dirname(os.path.abspath(__file__))


def browser():
    from selenium import webdriver
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    options.add_argument("--headless=new")
    options.add_argument("--window-size=1400,1000")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    # No network but this machine's loopback: a fetch from elsewhere would fail the page.
    options.add_argument("--proxy-server=http://127.0.0.1:9")
    options.add_argument("--proxy-bypass-list=<-loopback>;127.0.0.1")
    from selenium.webdriver.chrome.service import Service
    return webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)


class Page:
    def __init__(self, driver):
        self.driver = driver

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def element(self, id):
        return self.driver.find_element("id", id)

    def sim_time(self):
        return self.js("return window.dash.lastTime;")

    def last(self, column):
        return self.js("const d = window.dash; const r = d.rows[d.rows.length - 1];"
                       "return r ? r[d.index[arguments[0]]] : null;", column)

    def control(self, line):
        """Types a line into the page's control box and returns the reply it shows."""
        box = self.element("control-line")
        box.clear()
        box.send_keys(line)
        self.js("document.getElementById('control-reply').textContent = '';")
        self.element("control-form").submit()
        return wait_until(lambda: self.element("control-reply").text.partition(" → ")[2], 10, f"the reply to {line}")


@unittest.skipUnless(CHROMIUM and DRIVER, "chromium and chromium-driver are not installed (scripts/deps.sh)")
class DashboardInTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = DashSession(DASH, "--time", "60")
        cls.driver = browser()
        cls.page = Page(cls.driver)
        cls.driver.get(cls.session.url)
        try:
            wait_until(lambda: cls.page.sim_time(), 30, "the first telemetry row")
        except AssertionError:
            cls.tearDownClass()
            raise AssertionError("no telemetry row; kelvara-dash said:\n" + "\n".join(cls.session.lines))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.session.stop()

    def test_1_page_loads_from_this_server_only_and_rows_advance(self):
        resources = self.page.js("return performance.getEntriesByType('resource').map(e => e.name);")
        origin = f"http://127.0.0.1:{self.session.port}/"
        self.assertTrue(all(name.startswith(origin) or name.startswith(f"ws://127.0.0.1:{self.session.port}/")
                            for name in resources), resources)
        first = self.page.sim_time()
        wait_until(lambda: self.page.sim_time() > first + 0.2, 10, "simulated time to advance")
        self.assertEqual(self.page.element("link-state").text, "connected")

    def test_2_refused_line_shows_its_error_and_changes_nothing(self):
        before = self.page.control("status")
        self.assertTrue(before.startswith("ok "), before)
        reply = self.page.control("pedal 300%")
        self.assertRegex(reply, r"^error column 7: pedal: .* outside 0 to 3\.3")
        self.assertIn("error", self.page.element("control-reply").get_attribute("class"))
        self.assertTrue(self.page.control("expect UART_ref_kotva == 0").startswith("ok "))

    def test_2b_the_battery_slider_moves_the_bus_voltage(self):
        page = self.page
        page.js("const s = document.getElementById('battery'); s.value = 40; s.dispatchEvent(new Event('change'));")
        wait_until(lambda: page.element("control-reply").text.startswith("battery 40 ramp 0.5 → ok"), 10,
                   "the battery line's ok")
        wait_until(lambda: abs(page.last("bus_V") - 40) < 1, 10, "the bus voltage to follow")
        page.js("const s = document.getElementById('battery'); s.value = 48; s.dispatchEvent(new Event('change'));")
        wait_until(lambda: abs(page.last("bus_V") - 48) < 1, 10, "the bus voltage back at 48 V")

    def test_3_pause_stops_simulated_time(self):
        self.page.element("pause").click()
        wait_until(lambda: self.page.element("run-state").text == "paused", 5, "the paused state")
        held = self.page.sim_time()
        time.sleep(0.6)
        self.assertEqual(self.page.sim_time(), held)
        self.page.element("resume").click()
        wait_until(lambda: self.page.sim_time() > held + 0.1, 10, "time to run on after resume")

    def test_4_lever_and_reference_from_the_vehicle_unit(self):
        page = self.page
        page.element("vcu-sending").click()
        page.driver.find_element("css selector", "#vcu-lever button[data-lever='R']").click()
        wait_until(lambda: page.last("stav_FSM0") == 1, 20, "CAN mode (stav_FSM0 1)")
        # At a standstill lever R reverses the field.
        wait_until(lambda: page.last("stav") == 3, 20, "running reverse (stav 3)")
        wait_until(lambda: page.last("field_A") < -1, 10, "a reversed field current")
        page.driver.find_element("css selector", "#vcu-lever button[data-lever='D']").click()
        wait_until(lambda: page.last("stav") == 4, 30, "running forward (stav 4)")
        slider = page.element("vcu-reference")
        page.js("arguments[0].value = 20; arguments[0].dispatchEvent(new Event('input'));", slider)
        wait_until(lambda: page.control("expect In_ref_kotva == 20000").startswith("ok"), 10,
                   "In_ref_kotva to read 20000 mA on the board")
        wait_until(lambda: abs(page.last("armature_A") - 20) < 3, 10, "the armature current to follow")
        self.assertLessEqual(page.last("armature_min_A"), page.last("armature_max_A"))
        rows = page.js("return window.dash.rows.length;")
        self.assertGreater(rows, 10)
        page.element("vcu-sending").click()


    def test_5_fresh_start_console_with_its_english_the_settings_and_a_recorder(self):
        page = self.page
        before = page.sim_time()
        page.element("restart").click()
        wait_until(lambda: (page.sim_time() or 1e9) < min(before, 2.0), 30, "a fresh board's first rows")
        console = page.element("console")
        wait_until(lambda: "start-up banner" in console.text, 10, "the banner with its English")
        page.driver.find_element("css selector", "#console-buttons button[data-command='unlock']").click()
        wait_until(lambda: "manual mode unlocked" in console.text, 10, "the unlock's answer")
        page.driver.find_element("css selector", "#console-buttons button[data-command='settings']").click()
        wait_until(lambda: re.search(r"Kp_kotva\s+Kp_kotva\s+90", console.text), 10, "the settings table")
        self.assertIn("power-up", console.text)
        self.assertTrue(page.control("speed 5").startswith("ok"))
        try:
            page.element("record-percent").clear()
            page.element("record-percent").send_keys("20")
            page.element("record-start").click()
            wait_until(lambda: "captured armature table: 1000 rows" in console.text, 60, "the recorder's table")
            wait_until(lambda: page.js("return window.dash.captures.length;") >= 1, 5, "the table among the captures")
            self.assertEqual(page.js("return window.dash.captures[window.dash.captures.length - 1].points.length;"),
                             1000)
        finally:
            page.control("speed 1")


    def test_6_cursor_markers_and_exports_of_what_is_shown(self):
        page = self.page
        page.element("freeze").click()  # hold the plots so that the markers stay put
        try:
            mouse = """const c = document.querySelector("canvas.chart[data-title='armature current']");
                       const r = c.getBoundingClientRect();
                       c.dispatchEvent(new MouseEvent(arguments[0], {clientX: r.left + r.width * arguments[1],
                                                                     clientY: r.top + r.height / 2,
                                                                     shiftKey: arguments[2]}));"""
            page.js(mouse, "mousemove", 0.5, False)
            self.assertRegex(page.element("cursor-readout").text,
                             r"t=[0-9.]+ s\narmature current: actual=-?[0-9.]+ reference=")
            page.js(mouse, "click", 0.3, False)
            page.js(mouse, "click", 0.7, True)
            self.assertRegex(page.element("cursor-readout").text, r"B−A: [0-9.]+ s; armature actual")
            page.js("window.exported = []; window.download = (name, url) => window.exported.push([name, url]);")
            page.element("export-csv").click()
            page.element("export-png").click()
            (csv_name, csv_url), (png_name, png_url) = page.js("return window.exported;")
            self.assertTrue(csv_name.endswith(".csv") and png_name == "kelvara-plots.png")
            self.assertTrue(png_url.startswith("data:image/png;base64,"))
            text = page.driver.execute_async_script(
                "fetch(arguments[0]).then(r => r.text()).then(arguments[1]);", csv_url)
            lines = text.strip().split("\n")
            self.assertEqual(lines[0].split(",")[:3], ["time_s", "armature_A", "field_A"])
            window = float(page.element("window").get_attribute("value"))
            times = [float(line.split(",")[0]) for line in lines[1:]]
            self.assertLessEqual(times[-1] - times[0], window + 1e-6)
            self.assertGreater(len(times), 10)
        finally:
            page.element("freeze").click()


@unittest.skipUnless(CHROMIUM and DRIVER, "chromium and chromium-driver are not installed (scripts/deps.sh)")
class HazardOnThePage(unittest.TestCase):
    def test_a_hazard_appears_at_once(self):
        script = os.path.join(HERE, "hazard.vbs")
        with DashSession(DASH, "--script", script, "--time", "20", "--board-arg=--param",
                         "--board-arg=max_armature_current=30") as session:
            driver = browser()
            try:
                driver.get(session.url)
                banner = driver.find_element("id", "hazard")
                wait_until(lambda: banner.is_displayed(), 30, "the hazard banner")
                self.assertIn("armature", banner.text)
                wait_until(lambda: "ended" in driver.find_element("id", "run-state").text, 10, "the ended state")
            finally:
                driver.quit()


if __name__ == "__main__":
    if not (CHROMIUM and DRIVER):
        print("SKIPPED: chromium and chromium-driver are not installed (run scripts/deps.sh)")
    unittest.main(argv=sys.argv[:1], verbosity=2)
