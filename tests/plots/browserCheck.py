"""The pictures korvan draws, as a real browser shows them: each example's implied-sets plot (crisp inputs
and firing strengths) and its surface, and the curve of a one-input system, rendered by headless Chromium.

Each picture must parse as XML; in the browser every legend group and every text must lie inside the
canvas (measured with getBoundingClientRect, so rotated text counts as drawn); and its screenshot must not
be blank: more than one colour and a fair share of pixels that are not the white background.

Usage: browserCheck.py KORVAN MODULE EXAMPLES_DIR WORK_DIR
"""

import concurrent.futures
import html
import json
import math
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zlib

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars"]
# Fractions of the canvas that must differ from the white background: thin curves on a plot, a filled map.
MIN_INK = {"plot": 0.03, "surface": 0.30, "curve": 0.01}
# A box may reach this far past the canvas edge: anti-aliasing rounds to the next pixel.
EDGE_SLACK = 0.5

# Writes the boxes of every legend group and text of every picture, relative to its own canvas.
MEASURE = """
<script>
const pictures = [];
for (const svg of document.querySelectorAll("body > div > svg")) {
  const canvas = svg.getBoundingClientRect();
  const boxes = [];
  for (const element of svg.querySelectorAll("g[id^='legend'], text")) {
    const r = element.getBoundingClientRect();
    boxes.push({what: element.tagName === "g" ? "group " + element.id : "text " + element.textContent,
                left: r.left - canvas.left, top: r.top - canvas.top,
                right: r.right - canvas.left, bottom: r.bottom - canvas.top});
  }
  pictures.push({name: svg.parentElement.id, width: canvas.width, height: canvas.height, boxes: boxes});
}
const out = document.createElement("pre");
out.id = "boxes";
out.textContent = JSON.stringify(pictures);
document.body.appendChild(out);
</script>
"""


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def chromium_path():
    configured = os.environ.get("KORVAN_CHROMIUM")
    found = shutil.which(configured) if configured else shutil.which("chromium") or shutil.which("chromium-browser")
    if not found:
        fail("headless Chromium is needed to check the plots, and none is on PATH (install Debian's chromium, "
             "as scripts/packages.sh does, or name it in KORVAN_CHROMIUM)")
    return found


def chromium(browser, work, label, arguments):
    profile = work / ("profile-" + label)
    shutil.rmtree(profile, ignore_errors=True)
    command = [browser, *CHROMIUM_FLAGS, "--user-data-dir=" + str(profile)]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    done = subprocess.run(command + arguments, capture_output=True, text=True, timeout=180)
    shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        fail(f"chromium ({label}) exited with {done.returncode}: {done.stderr[-2000:]}")
    return done.stdout


def draw(korvan, module, work, examples):
    """Every picture to check, by name: (kind, path)."""
    pictures = {}

    def run(system, *options):
        done = subprocess.run([korvan, "run", str(system), "--module", module, *map(str, options)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            fail(f"korvan run {system} {' '.join(map(str, options))}: exit {done.returncode}: {done.stderr}")

    for path in sorted(pathlib.Path(examples).glob("*.json")):
        document = json.loads(path.read_text())
        plot, surface = work / f"{path.stem}-crisp-plot.svg", work / f"{path.stem}-surface.svg"
        run(path, "--case", 1, "--plot", plot, "--surface", surface)
        pictures[plot.stem], pictures[surface.stem] = ("plot", plot), ("surface", surface)
        if "strengths" in document:
            document.pop("values", None)
            strengths = work / f"{path.stem}-strengths.json"
            strengths.write_text(json.dumps(document))
            plot = work / f"{path.stem}-strengths-plot.svg"
            run(strengths, "--case", 1, "--plot", plot)
            pictures[plot.stem] = ("plot", plot)
    one = work / "one-input.json"
    one.write_text(json.dumps({
        "inputs": [{"name": "load", "range": [0, 100], "mfs": [
            {"name": "light", "type": "gaussmf", "params": [20, 0]},
            {"name": "heavy", "type": "gaussmf", "params": [25, 100]}]}],
        "outputs": [{"name": "speed", "range": [0, 10], "mfs": [
            {"name": "slow", "type": "trimf", "params": [0, 0, 6]},
            {"name": "fast", "type": "trimf", "params": [4, 10, 10]}]}],
        "rules": [{"if": {"load": "light"}, "then": {"speed": "fast"}},
                  {"if": {"load": "heavy"}, "then": {"speed": "slow"}}],
        "values": [[30]]}))
    curve = work / "one-input-curve.svg"
    run(one, "--surface", curve)
    pictures[curve.stem] = ("curve", curve)
    return pictures


def canvas_size(root):
    return float(root.get("width")), float(root.get("height"))


def check_boxes(browser, work, parsed):
    page = work / "measure.html"
    parts = ["<!DOCTYPE html><html><head><meta charset='utf-8'></head><body style='margin:0'>"]
    for name, (_, text) in parsed.items():
        body = text[text.index("<svg"):]
        parts.append(f"<div id='{name}' style='line-height:0'>{body}</div>")
    parts.append(MEASURE + "</body></html>")
    page.write_text("".join(parts), encoding="utf-8")
    dom = chromium(browser, work, "measure", ["--dump-dom", page.as_uri()])
    start = dom.find('<pre id="boxes">')
    if start < 0:
        fail("the measuring page wrote no boxes: " + dom[-2000:])
    start += len('<pre id="boxes">')
    pictures = json.loads(html.unescape(dom[start:dom.index("</pre>", start)]))
    if sorted(p["name"] for p in pictures) != sorted(parsed):
        fail(f"measured {sorted(p['name'] for p in pictures)}, drew {sorted(parsed)}")
    for picture in pictures:
        name = picture["name"]
        width, height = canvas_size(ElementTree.fromstring(parsed[name][1].encode()))
        if abs(picture["width"] - width) > 1 or abs(picture["height"] - height) > 1:
            fail(f"{name}: the browser lays it out {picture['width']} x {picture['height']}, not {width} x {height}")
        legends = [box for box in picture["boxes"] if box["what"].startswith("group legend")]
        if not legends:
            fail(f"{name}: no legend group")
        for box in picture["boxes"]:
            inside = (box["left"] >= -EDGE_SLACK and box["top"] >= -EDGE_SLACK and
                      box["right"] <= width + EDGE_SLACK and box["bottom"] <= height + EDGE_SLACK)
            if not inside:
                fail(f"{name}: {box['what'][:60]!r} is drawn at [{box['left']:.1f}, {box['right']:.1f}] x "
                     f"[{box['top']:.1f}, {box['bottom']:.1f}], outside the {width} x {height} canvas")
    return len(pictures)


def png_pixels(data):
    """The width, height and RGB(A) pixel rows of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG file")
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail(f"the screenshot's PNG format (depth {depth}, colour type {colour}) is not read here")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                nearest = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                              (abs(estimate - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def check_screenshot(browser, work, name, kind, path, width, height):
    png = work / f"{name}.png"
    size = f"{math.ceil(width)},{math.ceil(height)}"
    chromium(browser, work, name, ["--screenshot=" + str(png), "--window-size=" + size, path.as_uri()])
    shot_width, shot_height, channels, rows = png_pixels(png.read_bytes())
    if (shot_width, shot_height) != (math.ceil(width), math.ceil(height)):
        fail(f"{name}: the screenshot is {shot_width} x {shot_height}, not {size}")
    colours, ink = set(), 0
    for row in rows:
        for x in range(0, len(row), channels):
            pixel = row[x:x + 3]
            colours.add(pixel)
            if pixel != b"\xff\xff\xff":
                ink += 1
    share = ink / (shot_width * shot_height)
    if len(colours) < 2 or share < MIN_INK[kind]:
        fail(f"{name}: the screenshot looks blank: {len(colours)} colours, {share:.1%} of it not background "
             f"(at least {MIN_INK[kind]:.1%} expected)")
    return share


def main():
    korvan, module, examples, work = sys.argv[1:5]
    work = pathlib.Path(work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    browser = chromium_path()
    pictures = draw(korvan, module, work, examples)
    parsed = {}
    for name, (kind, path) in pictures.items():
        text = path.read_text(encoding="utf-8")
        try:
            ElementTree.fromstring(text.encode())
        except ElementTree.ParseError as error:
            fail(f"{name}: not well-formed XML: {error}")
        parsed[name] = (kind, text)
    measured = check_boxes(browser, work, parsed)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        shares = {name: pool.submit(check_screenshot, browser, work, name, kind, path,
                                    *canvas_size(ElementTree.fromstring(parsed[name][1].encode())))
                  for name, (kind, path) in pictures.items()}
        for name, share in shares.items():
            print(f"{name}: {share.result():.1%} drawn")
    print(f"{measured} pictures inside their canvas in the browser, {len(shares)} screenshots not blank")


if __name__ == "__main__":
    main()
