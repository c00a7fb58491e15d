"""The page of `korvan serve` in headless Chromium: what it shows after a slider moves or a value is typed
is what `korvan run --inputs` prints for those inputs, bit for bit, the picture of the sets labels the same
crisp values and the surfaces mark the inputs; an edit the file reader or the module
refuses shows korvan run's message at the field and changes nothing; an accepted edit is saved over the
file with the old one kept as .bak, and the reloaded page shows it.

Run by ctest with KORVAN_EXECUTABLE, KORVAN_EXAMPLES_DIR and KORVAN_SCRIPTS_DIR set.
"""
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.environ["KORVAN_SCRIPTS_DIR"])
import explorer_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

KORVAN = os.environ["KORVAN_EXECUTABLE"]
EXAMPLES = pathlib.Path(os.environ["KORVAN_EXAMPLES_DIR"])


def single_bits(text):
    """The bit pattern of the single a number's text (or NaN, Inf, -Inf) reads as."""
    return struct.unpack("<I", struct.pack("<f", float(text)))[0]


def korvan_run(system, inputs, folder, *options):
    """korvan run on one case of inputs."""
    return subprocess.run([KORVAN, "run", system, "--inputs", ",".join(inputs), *options],
                          capture_output=True, text=True, cwd=folder)


def edited(document, field, value):
    """The document with one value changed as a person would change it in the file."""
    copy = json.loads(json.dumps(document))
    at = copy
    for step in field[:-1]:
        at = at[step]
    try:
        at[field[-1]] = json.loads(value)
    except ValueError:
        at[field[-1]] = value
    return copy


class ExplorerPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="korvan-explorer-")
        shutil.copy(EXAMPLES / "heating.json", cls.folder)
        cls.system = "heating.json"
        cls.path = pathlib.Path(cls.folder) / cls.system
        cls.original = cls.path.read_text()
        cls.server = explorer_browser.start_server(KORVAN, cls.system, cls.folder)
        cls.driver = explorer_browser.open_browser()
        explorer_browser.open_page(cls.driver, cls.server.url)

    @classmethod
    def tearDownClass(cls):
        explorer_browser.close_browser(cls.driver)
        status, err = explorer_browser.stop_server(cls.server)
        shutil.rmtree(cls.folder, ignore_errors=True)
        assert status == 0 and err == "korvan serve: stopped by SIGINT\n", (status, err)

    def by_id(self, name):
        return self.driver.find_element(By.ID, name)

    def wait(self, condition, what):
        WebDriverWait(self.driver, explorer_browser.WAIT_SECONDS).until(lambda d: condition(), what)

    def wait_for_results(self, after):
        """Until an evaluation asked for after `after` is on screen."""
        body = self.driver.find_element(By.TAG_NAME, "body")
        self.wait(lambda: int(body.get_attribute("data-asked")) > after and
                  body.get_attribute("data-asked") == body.get_attribute("data-shown"), "results shown")

    def asked(self):
        return int(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-asked"))

    def inputs(self):
        return [self.by_id("input-%d" % i).get_attribute("value") for i in range(2)]

    def assert_shows_run(self, system=None):
        """The crisp outputs and firing strengths shown are korvan run's for the inputs shown."""
        inputs = self.inputs()
        run = korvan_run(system or self.system, inputs, self.folder, "--format", "json")
        self.assertEqual(run.returncode, 0, run.stderr)
        case = json.loads(run.stdout)["cases"][0]
        for o, value in enumerate(case["outputs"].values()):
            shown = self.by_id("output-%d" % o).text
            self.assertEqual(single_bits(shown), single_bits(value), (inputs, o))
        for r, value in enumerate(case["strengths"]):
            self.assertEqual(single_bits(self.by_id("strength-%d" % r).text), single_bits(value), (inputs, r))
        labels = [text.get_attribute("textContent")
                  for text in self.driver.find_elements(By.CSS_SELECTOR, "#plot text")]
        for name, value in case["outputs"].items():
            shown = [label[len(name) + 3:] for label in labels if label.startswith(name + " = ")]
            self.assertEqual(len(shown), 1, (name, labels))
            self.assertEqual(single_bits(shown[0].split(" ")[0]), single_bits(value), (inputs, name))

    def surface_markers(self):
        """Per output, the centre of the ring its surface marks the inputs with."""
        markers = []
        for o in range(2):
            image = self.by_id("surface-%d" % o)
            self.assertTrue(image.is_displayed())
            svg = urllib.parse.unquote(image.get_attribute("src").split(",", 1)[1])
            found = re.search(r'<g id="marker">\n<circle cx="([-0-9.]+)" cy="([-0-9.]+)"', svg)
            self.assertIsNotNone(found, svg[:200])
            markers.append((float(found.group(1)), float(found.group(2))))
        return markers

    @staticmethod
    def replace_text(box, text, key):
        """Types over the box's text, then `key`: one change event (clear() would fire one of its own)."""
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(text + key)

    def edit(self, field, value):
        box = self.by_id("field-" + "-".join(str(step) for step in field))
        self.driver.execute_script("arguments[0].closest('details').open = true", box)
        before = self.asked()
        status = self.by_id("status")
        self.driver.execute_script("arguments[0].textContent = ''", status)
        self.replace_text(box, value, Keys.TAB)
        self.wait(lambda: status.text in ("not applied", "applied, not saved"), "the edit answered")
        if status.text == "applied, not saved":
            self.wait_for_results(before)
        return box, self.by_id(box.get_attribute("id") + "-message")

    def test_1_slider_and_number_box_show_what_korvan_run_gives(self):
        self.assert_shows_run()
        markers = self.surface_markers()
        slider = self.by_id("slider-0")
        for key in [Keys.ARROW_RIGHT] * 7 + [Keys.PAGE_UP]:
            before = self.asked()
            slider.send_keys(key)
            self.wait_for_results(before)
        self.assertNotEqual(self.inputs()[0], "14")
        self.assert_shows_run()
        # The first input grew: each ring moved right, not up or down.
        for (x, y), (moved_x, moved_y) in zip(markers, self.surface_markers()):
            self.assertGreater(moved_x, x)
            self.assertEqual(moved_y, y)
        for text in ["22.5", "-1.75", "0x1.4p+4"]:
            box = self.by_id("input-1" if text.startswith("-") else "input-0")
            before = self.asked()
            self.replace_text(box, text, Keys.ENTER)
            self.wait_for_results(before)
            self.assert_shows_run()

    def test_2_a_refused_edit_shows_korvan_runs_message_and_changes_nothing(self):
        document = json.loads(self.original)
        outputs_before = [self.by_id("output-%d" % o).text for o in range(2)]
        refusals = [
            (["outputs", 0, "mfs", 1, "params", 0], "40"),    # trimf a > b: the module refuses it
            (["rules", 0, "weight"], "heavy"),                 # not a number: the reader refuses it
            (["inputs", 0, "mfs", 0, "params", 3], "1e-60"),  # too near zero for a single
        ]
        for field, value in refusals:
            box, message = self.edit(field, value)
            copy = pathlib.Path(self.folder) / "edited" / self.system
            copy.parent.mkdir(exist_ok=True)
            copy.write_text(json.dumps(edited(document, field, value)))
            run = korvan_run(str(copy), self.inputs(), self.folder)
            self.assertNotEqual(run.returncode, 0)
            expected = run.stderr.replace(str(copy), self.system).rstrip("\n")
            self.assertEqual(message.text, expected)
            self.assertIn("invalid", box.get_attribute("class"))
            self.assertEqual([self.by_id("output-%d" % o).text for o in range(2)], outputs_before)
        self.assertEqual(self.path.read_text(), self.original)
        self.assertFalse(pathlib.Path(str(self.path) + ".bak").exists())

    def test_3_an_accepted_edit_is_saved_and_shown_after_a_reload(self):
        field, value = ["outputs", 0, "mfs", 1, "params", 0], "12"
        box, message = self.edit(field, value)
        self.assertEqual(message.text, "")
        self.assertNotIn("invalid", box.get_attribute("class"))
        reference = pathlib.Path(self.folder) / "reference.json"
        expected = edited(json.loads(self.original), field, value)
        reference.write_text(json.dumps(expected))
        self.assert_shows_run("reference.json")
        self.by_id("save").click()
        self.wait(lambda: self.by_id("status").text.startswith("saved to"), "saved")
        self.assertEqual(json.loads(self.path.read_text()), expected)
        self.assertEqual(pathlib.Path(str(self.path) + ".bak").read_text(), self.original)
        explorer_browser.open_page(self.driver, self.server.url)
        self.wait_for_results(0)
        self.assertEqual(self.by_id("field-outputs-0-mfs-1-params-0").get_attribute("value"), "12")
        # The edits refused before are not in the system.
        self.assertEqual(self.by_id("field-rules-0-weight").get_attribute("value"), "1")
        self.assertEqual(self.by_id("field-inputs-0-mfs-0-params-3").get_attribute("value"), "16")
        self.assert_shows_run()


if __name__ == "__main__":
    unittest.main(verbosity=2)
