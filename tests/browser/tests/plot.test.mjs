// The interactive plot in Chromium: the page's client and plot script against a test plot of the build
// (kelvor_plot_host), which stands in for the session behind "/pollAJAX" and "/download". The tests steer
// the plot with the mouse as a user would and read the plot's windows and cursor values back from it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { artifactDir, binaryDir, sourceDir } from "../harness.mjs";

const hostBinary = path.join(binaryDir, "bin", "kelvor_plot_host");
const resources = path.join(sourceDir, "resources");
const origin = "http://plot.test";
const end = "\n<<end>>\n";

// One request at a time over the host's standard input.
class PlotHost {
    constructor(args = []) {
        this.process = spawn(hostBinary, args, { stdio: ["pipe", "pipe", "inherit"] });
        this.buffer = "";
        this.waiting = [];
        this.queue = Promise.resolve();
        this.polls = 0;
        // Replace fragments sent to the page so far.
        this.replaces = 0;
        this.process.stdout.setEncoding("utf8");
        this.process.stdout.on("data", (text) => {
            this.buffer += text;
            let at;
            while ((at = this.buffer.indexOf(end)) >= 0) {
                const answer = this.buffer.slice(0, at);
                this.buffer = this.buffer.slice(at + end.length);
                this.waiting.shift()(answer);
            }
        });
    }

    // A poll of a page that is closing may still arrive once the host has stopped: it gets an empty answer.
    request(line) {
        const next = this.queue.then(() => new Promise((resolve) => {
            if (this.stopped) {
                resolve("");
                return;
            }
            this.waiting.push(resolve);
            this.process.stdin.write(line.replace(/\n/g, "") + "\n");
        }));
        this.queue = next.catch(() => {});
        return next;
    }

    async state() {
        return JSON.parse(await this.request("STATE"));
    }

    stop() {
        this.stopped = true;
        this.process.stdin.end();
        this.process.kill();
    }
}

// The page of one plot; with groups also the tree of its signal grouping control beside it.
const pageFor = (plotId, groups, webSocket) => `<!DOCTYPE html>
<html><head><meta charset="utf-8"/>
<link rel="stylesheet" href="/css/qo.css"/><link rel="stylesheet" href="/css/qo-plot.css"/><link rel="stylesheet" href="/css/qo-layout.css"/></head>
<body data-session-id="1" data-session-token="t" data-websocket="${webSocket}">
<header class="qo-header"><b id="qoWebServer"></b><b id="qoDataServer"></b><span id="qoTransport"></span>
<span id="qoStatus"></span></header><div id="qoBanner" hidden="hidden"></div>
<svg id="${plotId}svg" class="qo-plot" xmlns="http://www.w3.org/2000/svg" width="800" height="400"><g id="${plotId}g"></g></svg>
${groups ? '<div id="tab1signalgroups"><div id="tab1signalgroupsgrouptree" data-qoclass="grouptree"></div></div>' : ""}
<script src="/js/qoclient.js"></script><script src="/js/qoplot.js"></script><script src="/js/qotree.js"></script>
</body></html>`;

const types = { ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

// Over WebSocket each poll's answer goes back as a text message followed by the answer's binary frames.
async function openPlot(context, host, plotId, webSocket) {
    const browserPage = await context.newPage();
    if (webSocket) {
        await browserPage.routeWebSocket(/\/ws$/, (socket) => {
            // As the server greets every new link before it answers anything.
            socket.send("<qo></qo>");
            socket.onMessage(async (message) => {
                host.polls += 1;
                const answer = await host.request("POLLWS " + (String(message).split("\ndata:")[1] || ""));
                const [text, ...frames] = answer.split("\n<<frame>>\n");
                socket.send(text);
                frames.forEach((frame) => socket.send(Buffer.from(frame, "base64")));
            });
        });
    }
    await browserPage.route(`${origin}/**`, async (route) => {
        const url = new URL(route.request().url());
        if (url.pathname === "/") {
            await route.fulfill({ contentType: "text/html", body: pageFor(plotId, plotId !== "p1", webSocket) });
        } else if (url.pathname === "/pollAJAX") {
            host.polls += 1;
            const answer = await host.request("POLL " + (route.request().postData() || ""));
            host.replaces += answer.split('type="replace"').length - 1;
            await route.fulfill({ contentType: "application/xml", body: answer });
        } else if (url.pathname === "/download") {
            const answer = await host.request("DOWNLOAD " + url.searchParams.get("action"));
            const split = answer.indexOf("\n");
            await route.fulfill({
                headers: { "Content-Disposition": `attachment; filename="${answer.slice(0, split)}"` },
                body: answer.slice(split + 1),
            });
        } else if (/^\/(js|css|icons)\//.test(url.pathname)) {
            const file = path.join(resources, url.pathname);
            await route.fulfill({ contentType: types[path.extname(file)] || "application/octet-stream",
                                  body: readFileSync(file) });
        } else {
            await route.fulfill({ status: 200, body: "" });
        }
    });
    await browserPage.goto(`${origin}/`);
    await browserPage.waitForSelector(`#${plotId}c0xv`, { state: "attached" });
    return browserPage;
}

// Polls the host until the state satisfies the check.
async function until(host, check, what, limitMs = 5000) {
    let state;
    for (const started = Date.now(); Date.now() - started < limitMs;) {
        state = await host.state();
        if (check(state)) {
            return state;
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`${what}: ${JSON.stringify(state)}`);
}

// Page coordinates of a plot pixel.
async function plotPoint(browserPage, x, y, plotId = "p1") {
    const box = await browserPage.locator(`#${plotId}svg`).boundingBox();
    return { x: box.x + x, y: box.y + y };
}

// The plot's state before a test steers it, its plot area's screen, and the page point of the area's centre.
async function plotStart(browserPage, host) {
    const start = await host.state();
    const [x0, xs] = start.xScreen;
    const [y0, ys] = start.yScreen;
    return { start, x0, xs, y0, ys, centre: await plotPoint(browserPage, x0 + xs / 2, y0 + ys / 2) };
}

async function withPlot(context, args, body, plotId = "p1", webSocket = false) {
    const host = new PlotHost(args);
    try {
        const browserPage = await openPlot(context, host, plotId, webSocket);
        await body(browserPage, host);
    } finally {
        host.stop();
    }
}

const span = (window) => window[1] - window[0];

export const tests = [
    {
        name: "dropping a signal on the new-group entry gives the plot a second y range",
        async run({ context }) {
            await withPlot(context, ["--groups"], async (browserPage, host) => {
                const tree = "#tab1signalgroupsgrouptree";
                await browserPage.waitForSelector(`${tree} li.qo-signal`);
                const start = await host.state();
                assert.equal(start.groups.length, 1, JSON.stringify(start.groups));
                const ramp = browserPage.locator(`${tree} li.qo-signal[data-path="/dev1/demods/1/sample.r"]`);
                await ramp.dragTo(browserPage.locator(`${tree} li.qo-group-add`));
                const split = await until(host, (s) => s.groups.length === 2 && s.groups[1].selected,
                                          "the dropped signal has a group of its own, selected");
                await browserPage.waitForFunction((t) => document.querySelectorAll(`${t} li.qo-group`).length === 2, tree);

                // Shift and wheel zoom the y axis: only the selected group's range follows.
                const centre = await plotPoint(browserPage, split.xScreen[0] + split.xScreen[1] / 2,
                                               split.yScreen[0] + split.yScreen[1] / 2, "tab1p0");
                await browserPage.mouse.move(centre.x, centre.y);
                await browserPage.keyboard.down("Shift");
                await browserPage.mouse.wheel(0, 400);
                await browserPage.keyboard.up("Shift");
                const zoomed = await until(host, (s) => Math.abs(span(s.groups[1].y) - 2 * span(split.groups[1].y)) < 1e-6,
                                           "the selected group's y range doubles");
                assert.deepEqual(zoomed.groups[0].y, split.groups[0].y, "the other group keeps its y range");
                assert.deepEqual(zoomed.y, zoomed.groups[1].y, "the plot shows the selected group's range");
                await browserPage.screenshot({ path: path.join(artifactDir, "plot-signal-groups.png") });
            }, "tab1p0");
        },
    },
    {
        name: "wheel, drag, double click and the button bars change the window",
        async run({ context }) {
            await withPlot(context, [], async (browserPage, host) => {
                const { start, x0, xs, y0, ys, centre } = await plotStart(browserPage, host);
                const middle = (start.x[0] + start.x[1]) / 2;

                await browserPage.mouse.move(centre.x, centre.y);
                await browserPage.mouse.wheel(0, -400);  // ten steps in
                const zoomed = await until(host, (s) => Math.abs(span(s.x) - span(start.x) / 2) < 1e-6 * span(start.x),
                                           "ten wheel steps halve the x window");
                assert.ok(Math.abs((zoomed.x[0] + zoomed.x[1]) / 2 - middle) < span(start.x) / xs,
                          "the value under the pointer stays");
                assert.equal(zoomed.scalingx, 1);

                await browserPage.keyboard.down("Shift");
                await browserPage.mouse.wheel(0, 400);  // ten steps out on y
                await browserPage.keyboard.up("Shift");
                await until(host, (s) => Math.abs(span(s.y) - 2 * span(start.y)) < 1e-6 && s.scalingy === 1,
                            "shift and wheel zoom the y axis");

                // Dragging right by 100 px shows values 100 px further left.
                const before = await host.state();
                await browserPage.mouse.move(centre.x, centre.y);
                await browserPage.mouse.down();
                for (let step = 1; step <= 10; ++step) {
                    await browserPage.mouse.move(centre.x + 10 * step, centre.y, { steps: 2 });
                    await browserPage.waitForTimeout(15);
                }
                await browserPage.mouse.up();
                const shift = -100 * span(before.x) / xs;
                await until(host, (s) => Math.abs(s.x[0] - before.x[0] - shift) < 1e-9 * span(before.x) + 1e-12,
                            "the window follows the pointer");

                await browserPage.mouse.dblclick(centre.x, centre.y);
                await until(host, (s) => s.scalingx === 0 && s.scalingy === 2,
                            "a double click sets full x and automatic y scaling");

                // The x mapping's menu: open it, choose the second state.
                await browserPage.locator("#p1xb3").click();
                const menu = browserPage.locator("#p1xb3 ~ .dropdown-menu-cont");
                assert.equal(await menu.getAttribute("display"), "inline");
                await menu.locator("rect.dropdown-menu").nth(1).click();
                await until(host, (s) => s.mappingx === 1, "the menu sets the logarithmic mapping");
                await browserPage.waitForFunction(() => document.querySelector("#p1xb3 ~ image")
                    .getAttribute("xlink:href").includes("_multi_mapping2_out.svg"));
                await browserPage.locator("#p1xb3").click();
                await menu.locator("rect.dropdown-menu").nth(0).click();
                const linear = await until(host, (s) => s.mappingx === 0, "back to linear");

                // The push button zooms in on x twice as far.
                await browserPage.locator("rect[onclick*=\"'p1xb0'\"]").click();
                await until(host, (s) => Math.abs(span(s.x) - span(linear.x) / 2) < 1e-9 * span(linear.x),
                            "the zoom-in button halves the x window");
                await browserPage.screenshot({ path: path.join(artifactDir, "plot-after-commands.png") });
            });
        },
    },
    {
        name: "the overview strip and a zoom rectangle change the window",
        async run({ context }) {
            await withPlot(context, [], async (browserPage, host) => {
                const { start, x0, xs, y0, ys, centre } = await plotStart(browserPage, host);
                await browserPage.mouse.move(centre.x, centre.y);
                await browserPage.mouse.wheel(0, -400);
                const zoomed = await until(host, (s) => Math.abs(span(s.x) - span(start.x) / 2) < 1e-6 * span(start.x),
                                           "ten wheel steps halve the x window");

                // The overview's box is the visible window within the whole range: dragging it pans.
                // The zoom's answer may still be drawing the strip anew: a box read while it is replaced is null.
                const overview = browserPage.locator("#p1svg rect.dragbox.receiveevents");
                let box = null;
                for (const limit = Date.now() + 15000; !(box && box.width > 10) && Date.now() < limit;) {
                    await overview.waitFor({ state: "visible" });
                    box = await overview.boundingBox();
                    if (!(box && box.width > 10)) {
                        await browserPage.waitForTimeout(100);
                    }
                }
                assert.ok(box && box.width > 10, `the overview's box: ${JSON.stringify(box)}`);
                const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
                await browserPage.mouse.move(from.x, from.y);
                await browserPage.mouse.down();
                for (let step = 1; step <= 5; ++step) {
                    await browserPage.mouse.move(from.x + 10 * step, from.y, { steps: 2 });
                    await browserPage.waitForTimeout(15);
                }
                await browserPage.mouse.up();
                const dragged = await until(host, (s) => s.x[0] > zoomed.x[0] + 10 * span(zoomed.x) / xs,
                                            "dragging the overview's box moves the window");
                assert.ok(Math.abs(span(dragged.x) - span(zoomed.x)) < 1e-9 * span(zoomed.x), "the span stays");
                assert.equal(dragged.scalingx, 1);

                // A click on the strip beside the box moves the window there.
                const strip = await browserPage.evaluate(() => {
                    const band = document.querySelector("#p1svg rect.eventrect[onclick*='absolutex']");
                    return band && { x: Number(band.getAttribute("x")), y: Number(band.getAttribute("y")),
                                     height: Number(band.getAttribute("height")) };
                });
                assert.ok(strip, "the x axis has an overview strip");
                const besideBox = await plotPoint(browserPage, strip.x + 5, strip.y + strip.height / 2);
                await browserPage.mouse.click(besideBox.x, besideBox.y);
                const clicked = await until(host, (s) => s.x[0] < dragged.x[0] - span(dragged.x) / 4,
                                            "a click on the overview strip moves the window");

                // Shift and a drag zoom to the rectangle on both axes.
                const valueX = (s, px) => s.x[0] + (px - x0) / xs * span(s.x);
                const valueY = (s, py) => s.y[1] - (py - y0) / ys * span(s.y);
                const rectangle = async (a, b, key) => {
                    const p = await plotPoint(browserPage, a[0], a[1]);
                    const q = await plotPoint(browserPage, b[0], b[1]);
                    await browserPage.keyboard.down("Shift");
                    if (key) {
                        await browserPage.keyboard.down(key);
                    }
                    await browserPage.mouse.move(p.x, p.y);
                    await browserPage.mouse.down();
                    await browserPage.mouse.move((p.x + q.x) / 2, (p.y + q.y) / 2, { steps: 3 });
                    assert.equal(await browserPage.locator("#p1svg rect.zoomrect").count(), 1,
                                 "the rectangle shows while it is drawn");
                    await browserPage.mouse.move(q.x, q.y, { steps: 3 });
                    await browserPage.mouse.up();
                    if (key) {
                        await browserPage.keyboard.up(key);
                    }
                    await browserPage.keyboard.up("Shift");
                };
                const a = [x0 + Math.round(xs / 4), y0 + Math.round(ys / 4)];
                const b = [x0 + Math.round(xs / 2), y0 + Math.round(3 * ys / 4)];
                await rectangle(a, b);
                const pixelX = span(clicked.x) / xs;
                const pixelY = span(clicked.y) / ys;
                const both = await until(host, (s) => s.scalingy === 1 && Math.abs(s.x[0] - valueX(clicked, a[0])) < 2 * pixelX,
                                         "the rectangle sets the x window");
                assert.ok(Math.abs(both.x[1] - valueX(clicked, b[0])) < 2 * pixelX, JSON.stringify(both.x));
                assert.ok(Math.abs(both.y[0] - valueY(clicked, b[1])) < 2 * pixelY, JSON.stringify(both.y));
                assert.ok(Math.abs(both.y[1] - valueY(clicked, a[1])) < 2 * pixelY, JSON.stringify(both.y));
                assert.equal(await browserPage.locator("#p1svg rect.zoomrect").count(), 0, "and goes on release");

                // With X held only the x axis zooms.
                await rectangle([x0 + Math.round(xs / 2), y0 + 10], [x0 + Math.round(3 * xs / 4), y0 + 20], "x");
                const onlyX = await until(host, (s) => Math.abs(span(s.x) - span(both.x) / 4) < 0.05 * span(both.x),
                                          "X and the rectangle zoom x alone");
                assert.deepEqual(onlyX.y, both.y);
                await browserPage.screenshot({ path: path.join(artifactDir, "plot-zoom-rectangle.png") });
            });
        },
    },
    {
        name: "the DOM depth under the plot stays the same over 200 updates",
        async run({ context }) {
            await withPlot(context, ["--churn"], async (browserPage, host) => {
                const depth = () => browserPage.evaluate(() => {
                    const deepest = (node) => 1 + Math.max(0, ...Array.from(node.children, deepest));
                    return { depth: deepest(document.getElementById("p1svg")),
                             svgs: document.querySelectorAll("#p1svg svg").length };
                });
                const polls = host.polls;
                await until(host, () => host.polls >= polls + 3, "three polls");
                const early = await depth();
                // Every poll replaces the groups of the four cursors and the legend.
                const replaces = host.replaces;
                await until(host, () => host.replaces >= replaces + 200, "two hundred updates", 25000);
                const late = await depth();
                assert.deepEqual(late, early);
                assert.equal(late.svgs, 0, "no nested drawing is left");
            });
        },
    },
    {
        name: "a live cursor drag commits on release, and the lines sit at their values",
        async run({ context }) {
            await withPlot(context, [], async (browserPage, host) => {
                const start = await host.state();
                const handle = await browserPage.locator("#p1c0xv").boundingBox();
                const grab = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
                await browserPage.mouse.move(grab.x, grab.y);
                await browserPage.mouse.down();
                const label = browserPage.locator("#p1c0xvt0");
                const before = await label.textContent();
                for (let step = 1; step <= 12; ++step) {
                    await browserPage.mouse.move(grab.x + 10 * step, grab.y);
                    await browserPage.waitForTimeout(25);
                }
                await browserPage.waitForFunction((text) => document.getElementById("p1c0xvt0").textContent !== text,
                                                  before);
                const during = await host.state();
                assert.equal(during["vert/0"], start["vert/0"], "nothing is committed while the drag is live");
                await browserPage.mouse.up();
                const after = await until(host, (s) => s["vert/0"] > start["vert/0"] + 1, "the release commits");
                assert.equal(after["vert/1"] - after["vert/0"], after["vert/delta"]);
                const perPixel = span(after.x) / after.xScreen[1];
                assert.ok(Math.abs(after["vert/0"] - start["vert/0"] - 120 * perPixel) <= perPixel * 1.01,
                          `moved by ${(after["vert/0"] - start["vert/0"]) / perPixel} px`);

                // The committed markup comes with the next poll; then find the lines in a screenshot.
                const polls = host.polls;
                await until(host, () => host.polls >= polls + 2, "the markup after the release");
                const box = await browserPage.locator("#p1svg").boundingBox();
                const shot = await browserPage.screenshot({ clip: box });
                writeFileSync(path.join(artifactDir, "plot-cursors.png"), shot);
                const columns = await browserPage.evaluate(async ({ data, top, bottom }) => {
                    const image = new Image();
                    image.src = "data:image/png;base64," + data;
                    await image.decode();
                    const canvas = document.createElement("canvas");
                    canvas.width = image.width;
                    canvas.height = image.height;
                    const paint = canvas.getContext("2d");
                    paint.drawImage(image, 0, 0);
                    const pixels = paint.getImageData(0, 0, image.width, image.height).data;
                    // The cursor colour of the page's theme, as the browser resolves it.
                    const probe = document.createElement("span");
                    probe.style.color = "var(--qo-plot-cursor)";
                    document.body.appendChild(probe);
                    const want = getComputedStyle(probe).color.match(/[0-9]+/g).slice(0, 3).map(Number);
                    probe.remove();
                    const found = new Set();
                    for (let y = top; y < bottom; ++y) {
                        for (let x = 0; x < image.width; ++x) {
                            const at = 4 * (y * image.width + x);
                            if (want.every((c, k) => Math.abs(pixels[at + k] - c) <= 8)) {
                                found.add(x);
                            }
                        }
                    }
                    return Array.from(found).sort((a, b) => a - b);
                }, { data: shot.toString("base64"), top: after.yScreen[0] + 2, bottom: after.yScreen[0] + 40 });
                const expected = after.vertPixels.map((p) => after.xScreen[0] + p);
                for (const column of expected) {
                    assert.ok(columns.some((c) => Math.abs(c - column) <= 1),
                              `a cursor line at column ${column}; coloured columns ${columns}`);
                }
            });
        },
    },
    {
        name: "figure and data downloads",
        async run({ context }) {
            await withPlot(context, [], async (browserPage, host) => {
                const start = await host.state();
                const centre = await plotPoint(browserPage, start.xScreen[0] + start.xScreen[1] / 3,
                                               start.yScreen[0] + start.yScreen[1] / 2);
                await browserPage.mouse.move(centre.x, centre.y);
                await browserPage.mouse.wheel(0, -400);
                const shown = await until(host, (s) => s.scalingx === 1, "zoomed in");

                const save = async (id) => {
                    const [download] = await Promise.all([
                        browserPage.waitForEvent("download"),
                        // The drag-out image lies over the button: it is what the user clicks.
                        browserPage.locator(`#p1svg img.dragout[data-downloadurl*="action=${id}"]`).click(),
                    ]);
                    const file = path.join(artifactDir, download.suggestedFilename());
                    await download.saveAs(file);
                    return file;
                };
                const figure = await save("savefigure");
                assert.match(path.basename(figure), /^meas_plotter_\d{8}_\d{6}\.svg$/);
                execFileSync("xmllint", ["--noout", figure]);
                const drawn = await context.newPage();
                await drawn.goto("file://" + figure);
                assert.equal(await drawn.locator("rect.navbtn").count(), 0, "no buttons in a saved figure");
                assert.ok(await drawn.locator("polyline.wave").count() >= 2);
                await drawn.screenshot({ path: path.join(artifactDir, "plot-figure.png") });
                await drawn.close();

                const data = await save("savedata");
                const check = `
import json, math, sys, numpy
table = numpy.loadtxt(sys.argv[1], delimiter=';', comments='%')
start, stop = json.loads(sys.argv[2])
ts = [i / 10.0 for i in range(101) if start <= i / 10.0 <= stop]
expected = [(t, math.sin(t)) for t in ts] + [(t, t / 10.0 - 0.5) for t in ts]
assert table.shape == (len(expected), 2), table.shape
assert numpy.allclose(table, numpy.array(expected), rtol=1e-12, atol=1e-12)
print(len(expected))`;
                const rows = execFileSync("/usr/bin/python3", ["-c", check, data, JSON.stringify(shown.x)],
                                          { encoding: "utf8" });
                assert.ok(Number(rows) > 10 && Number(rows) < 202, rows);
            });
        },
    },
    {
        name: "a raster image sent as binary frames shows in the plot and is refilled in place",
        async run({ context }) {
            await withPlot(context, ["--canvas"], async (browserPage, host) => {
                const href = () => browserPage.evaluate(() => document.getElementById("p1g0i0")?.getAttribute("href"));
                await browserPage.waitForFunction(() =>
                    document.getElementById("p1g0i0")?.getAttribute("href")?.startsWith("blob:"));
                const first = await browserPage.evaluate(() => {
                    const image = document.getElementById("p1g0i0");
                    image.qoSeen = true;
                    return image.getAttribute("href");
                });
                await browserPage.waitForFunction((old) => document.getElementById("p1g0i0").getAttribute("href") !== old,
                                                  first);
                assert.ok(await browserPage.evaluate(() => document.getElementById("p1g0i0").qoSeen === true),
                          "later frames refill the same element");
                assert.ok((await href()).startsWith("blob:"));
                assert.equal(await browserPage.locator("#p1svg image#p1g0i0").count(), 1);

                // The left half of the plot area is filled red, the right half is not.
                const state = await host.state();
                await browserPage.waitForFunction(() => document.getElementById("p1g0i0").getBBox().width > 0);
                await browserPage.waitForTimeout(200);
                const box = await browserPage.locator("#p1svg").boundingBox();
                const shot = await browserPage.screenshot({ clip: box });
                writeFileSync(path.join(artifactDir, "plot-raster.png"), shot);
                const [x0, xs] = state.xScreen;
                const [y0, ys] = state.yScreen;
                const probes = [[x0 + xs * 0.1, y0 + ys * 0.15], [x0 + xs * 0.45, y0 + ys * 0.9],
                                [x0 + xs * 0.85, y0 + ys * 0.15]].map(([x, y]) => [Math.round(x), Math.round(y)]);
                const colours = await browserPage.evaluate(async ({ data, points }) => {
                    const image = new Image();
                    image.src = "data:image/png;base64," + data;
                    await image.decode();
                    const canvas = document.createElement("canvas");
                    canvas.width = image.width;
                    canvas.height = image.height;
                    const paint = canvas.getContext("2d");
                    paint.drawImage(image, 0, 0);
                    return points.map(([x, y]) => Array.from(paint.getImageData(x, y, 1, 1).data));
                }, { data: shot.toString("base64"), points: probes });
                const red = (c) => c[0] >= 245 && c[1] <= 10 && c[2] <= 10;
                assert.ok(red(colours[0]) && red(colours[1]), `left half: ${JSON.stringify(colours)}`);
                assert.ok(!red(colours[2]), `right half: ${JSON.stringify(colours[2])}`);
            }, "p1", true);
        },
    },
];
