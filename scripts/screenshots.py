"""Writes docs/explorer/NAME.png, the explorer's page for each example system with inputs.

screenshots.py KORVAN EXAMPLES_DIR OUT_DIR
"""
import json
import pathlib
import shutil
import sys
import tempfile

import explorer_browser


def main(korvan, examples, out):
    korvan = str(pathlib.Path(korvan).resolve())
    out.mkdir(parents=True, exist_ok=True)
    driver = explorer_browser.open_browser()
    try:
        for system in sorted(examples.glob("*.json")):
            if not json.loads(system.read_text()).get("inputs"):
                continue
            with tempfile.TemporaryDirectory() as folder:
                copy = pathlib.Path(folder) / system.name
                shutil.copy(system, copy)
                server = explorer_browser.start_server(korvan, copy.name, folder)
                try:
                    explorer_browser.open_page(driver, server.url)
                    picture = out / (system.stem + ".png")
                    explorer_browser.whole_page_png(driver, str(picture))
                    print("wrote", picture)
                finally:
                    explorer_browser.stop_server(server)
    finally:
        explorer_browser.close_browser(driver)


if __name__ == "__main__":
    main(sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]))
