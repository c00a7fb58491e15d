"""The explorer of `korvan serve` in a headless Chromium, for the browser test and the screenshots.

start_server runs `korvan serve SYSTEM --port 0` and reads the address it prints; open_browser starts
Chromium through chromedriver (both found on PATH, or named by KORVAN_CHROMIUM and KORVAN_CHROMEDRIVER)
with a fresh profile and nothing that reaches the network; open_page loads the page and waits until it
has shown its first results.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
from dataclasses import dataclass

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WAIT_SECONDS = 30


@dataclass
class Server:
    process: subprocess.Popen
    url: str


def start_server(korvan, system, folder=None):
    """Serves the system file (a path from `folder`, if given) on a free port."""
    process = subprocess.Popen([korvan, "serve", system, "--port", "0"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, cwd=folder)
    line = process.stdout.readline()
    found = re.search(r"http://\S+", line)
    if not found:
        process.kill()
        raise RuntimeError("korvan serve printed no address: " + line + process.stderr.read())
    return Server(process, found.group(0))


def stop_server(server):
    """Stops the server as Ctrl-C does; its exit status and standard error."""
    server.process.send_signal(signal.SIGINT)
    _, err = server.process.communicate(timeout=WAIT_SECONDS)
    return server.process.returncode, err


def program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        raise RuntimeError(name + " is not on PATH (or set " + variable + ")")
    return path


def open_browser(width=1400, height=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = program("KORVAN_CHROMIUM", "chromium")
    profile = tempfile.mkdtemp(prefix="korvan-chromium-")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(executable_path=program("KORVAN_CHROMEDRIVER", "chromedriver"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.korvan_profile = profile
    return driver


def close_browser(driver):
    driver.quit()
    shutil.rmtree(driver.korvan_profile, ignore_errors=True)


def whole_page_png(driver, path):
    """A picture of the whole page, however long, at the window's width."""
    width = driver.execute_script("return document.documentElement.scrollWidth")
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    try:
        driver.save_screenshot(path)
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def open_page(driver, url):
    driver.get(url)
    WebDriverWait(driver, WAIT_SECONDS).until(
        lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
