// The Scope tab as a user works with it on a JXR of the simulator: Run shows the resonator's sine (its
// period from the exported points, its amplitude from the math panel and the export), a level dragged on
// the plot reaches the instrument with the value the axis shows there, Single takes one shot and stops,
// and the FFT view's Hann peak agrees with numpy's FFT of the exported shot. The figure's SVG and its
// exports parse.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { ServerPair, scaled, showTab } from "../harness.mjs";
import { startSession } from "./figures.test.mjs";
import { control, readControlPort } from "./sessiondialog.test.mjs";

const serial = "dev2101";
const frequency = 100000;  // the resonance: the input sees the drive's amplitude
const amplitude = 0.5;
const clock = 60e6;
const timeExponent = 2;
const length = 2048;
// Above the cursor at 0 V, which would take the drag.
const startLevel = 0.1;

const send = (page, fields) => page.evaluate((f) => window.qo.send(f), fields);
const setPath = (page, nodePath, format, value) =>
    send(page, { action: "set", path: nodePath, id: "mainframe", format, data: value });
const python = (script, ...args) => execFileSync("/usr/bin/python3", ["-c", script, ...args], { encoding: "utf8" });

async function downloadText(page, trigger) {
    const [download] = await Promise.all([page.waitForEvent("download"), trigger()]);
    return readFileSync(await download.path(), "utf8");
}

const readPoints = `
import sys, re, numpy as np
rows = [re.split(r"[;,\\t] ?", line.strip()) for line in open(sys.argv[1]) if line.strip() and not line.startswith("%")]
x = np.array([float(r[0]) for r in rows]); y = np.array([float(r[1]) for r in rows])
`;

// Rising zero crossings, interpolated, each after the wave was well below zero (noise crosses too): the
// spacing of the first and the last over their count is the period.
const periodScript = readPoints + `
level = -0.3 * np.std(y) * np.sqrt(2)
t, armed = [], False
for k in range(len(y) - 1):
    armed = armed or y[k] < level
    if armed and y[k] < 0 <= y[k + 1]:
        t.append(x[k] - y[k] * (x[k + 1] - x[k]) / (y[k + 1] - y[k]))
        armed = False
t = np.array(t)
print(repr(float((t[-1] - t[0]) / (len(t) - 1))), len(t), repr(float(np.std(y) * np.sqrt(2))))
`;

// numpy's Hann amplitude spectrum of the time points (2 |X| / sum(w)), beside the figure's spectrum export.
const spectrumScript = readPoints + `
tx, ty = x, y
rows = [re.split(r"[;,\\t] ?", line.strip()) for line in open(sys.argv[2]) if line.strip() and not line.startswith("%")]
fx = np.array([float(r[0]) for r in rows]); fy = np.array([float(r[1]) for r in rows])
w = np.hanning(len(ty))
spectrum = 2 * np.abs(np.fft.rfft(ty * w)) / np.sum(w)
print(repr(float(fx[np.argmax(fy)])), repr(float(np.max(fy))), repr(float(np.max(spectrum))),
      repr(float(fx[1] - fx[0])), len(fy))
`;

// The export as the csv module reads it: each point line two numbers; prints the count of points.
const parseCsv = `
import sys, csv
lines = [line for line in open(sys.argv[1], newline="") if not line.startswith("%")]
rows = [[float(cell) for cell in row] for row in csv.reader(lines, delimiter=";", skipinitialspace=True) if row]
assert all(len(row) == 2 for row in rows), "two columns"
print(len(rows))
`;

const parseXml = `
import sys, xml.etree.ElementTree as ET
ET.fromstring(open(sys.argv[1]).read())
print("ok")
`;

// The y value at a client y, from the y axis labels at their grid lines ("U (mV)" names the prefix).
function yAtClient(plotId, clientY) {
    const prefixes = { p: 1e-12, n: 1e-9, u: 1e-6, "\u00b5": 1e-6, "\u03bc": 1e-6, m: 1e-3, k: 1e3 };
    const titles = [...document.querySelectorAll(`[id="${plotId}va0mainlabelyg"] text`)].map((t) => t.textContent);
    const unit = titles.map((t) => /\(([pnu\u00b5\u03bcmk]?)V\)/.exec(t)).find(Boolean);
    const factor = unit ? prefixes[unit[1]] || 1 : 1;
    const labels = [...document.querySelectorAll(`[id="${plotId}va0labely"] > text`)].map((t) => {
        const box = t.getBoundingClientRect();
        return { v: Number(t.textContent.replace("\u2212", "-")) * factor, y: box.top + box.height / 2 };
    }).filter((l) => Number.isFinite(l.v));
    const n = labels.length;
    const my = labels.reduce((s, l) => s + l.y, 0) / n;
    const mv = labels.reduce((s, l) => s + l.v, 0) / n;
    const b = labels.reduce((s, l) => s + (l.y - my) * (l.v - mv), 0) / labels.reduce((s, l) => s + (l.y - my) ** 2, 0);
    return { value: mv + b * (clientY - my), perPixel: Math.abs(b), labels: n };
}

export const tests = [
    {
        name: "the Scope tab shows the oscillator's sine, a dragged level reaches the instrument, Single takes one shot, the FFT agrees with numpy",
        timeoutMs: 240000,
        async run({ environment, artifactDir }) {
            const controlFile = path.join(artifactDir, `scope-control-port-${process.pid}`);
            const servers = await new ServerPair().start({
                simulatorArgs: ["--device", `JXRLI:DIG@${serial}`, "--control-port", "0", "--control-port-file", controlFile],
            });
            const controlPort = await readControlPort(controlFile);
            const instrument = async (node) => {
                const answer = await control(controlPort, `value /${serial}/${node}`);
                assert.ok(answer.startsWith("ok "), answer);
                return Number(answer.slice(3));
            };
            const page = await environment.browser.newPage({ viewport: { width: 1600, height: 1000 } });
            const consoleLines = [];
            page.on("console", (message) => consoleLines.push(message.text()));
            page.on("pageerror", (error) => consoleLines.push(String(error)));
            try {
                await startSession(page, servers.url("/"), serial);
                // The factory layout ends with the Trigger tab; the dialog goes once the page is built.
                await page.waitForFunction(() => [...document.querySelectorAll("li.tabselect label")]
                    .some((label) => label.textContent.trim() === "Trigger") && !document.body.innerText.includes("Loading..."),
                                           null, { timeout: scaled(30000) });
                for (const [node, format, value] of [
                    ["oscs/0/freq", "double", frequency], ["sigouts/0/on", "int", 1], ["sigouts/0/enables/0", "int", 1],
                    ["sigouts/0/amplitudes/0", "double", amplitude], ["sigins/0/range", "double", 1],
                    ["scopes/0/time", "int", timeExponent], ["scopes/0/length", "int", length], ["scopes/0/channel", "int", 1],
                    ["scopes/0/trigenable", "int", 1], ["scopes/0/triglevel", "double", startLevel], ["scopes/0/trigrising", "int", 1]]) {
                    await setPath(page, `/${serial}/${node}`, format, String(value));
                }
                await showTab(page, "Scope");
                const figure = page.locator("div.qo-figure[id$='scope']");
                const figureId = await figure.getAttribute("id");
                const plotId = `${figureId}p0`;
                const byId = (suffix) => page.locator(`[id="${figureId}${suffix}"]`);

                // Run: the wave's picture comes, and the plot's time axis spans the record.
                await byId("run").selectOption({ label: "Run" });
                await page.waitForFunction((id) => {
                    const image = document.querySelector(`[id="${id}"] image`);
                    // A data URL over polling, a blob of a binary frame over the WebSocket.
                    const url = image && (image.getAttribute("href") || image.getAttribute("xlink:href") || "");
                    return Boolean(url) && (url.startsWith("blob:") || url.length > 100);
                }, plotId, { timeout: scaled(30000) });
                await page.waitForTimeout(1500);
                await page.screenshot({ path: path.join(artifactDir, "scope-time.png") });

                // The amplitude, as the math panel's Plot Area "Std" reads it.
                await byId("pmathsignalsel").selectOption("3");
                await page.waitForFunction((id) => document.getElementById(id)?.options.length > 1, `${figureId}pmathopsel`);
                await byId("pmathopsel").selectOption({ label: "Std" });
                await byId("pmathadd").click();
                const stdText = await page.waitForFunction((panel) => {
                    const row = document.querySelector(`[id="${panel}body"] > tr`);
                    const value = row && document.getElementById(`${row.id}val`)?.textContent.trim();
                    const unit = row && document.getElementById(`${row.id}unit`)?.textContent.trim();
                    return value && Number.isFinite(Number(value)) && Number(value) > 0 ? `${value} ${unit}` : null;
                }, `${figureId}plotmath`, { timeout: scaled(15000) }).then((h) => h.jsonValue());
                const [stdNumber, stdUnit] = stdText.split(" ");
                const std = Number(stdNumber) * ({ mV: 1e-3, V: 1 }[stdUnit] ?? NaN);
                assert.ok(Math.abs(std * Math.SQRT2 - amplitude) <= 0.02 * amplitude,
                          `the math panel's Std ${stdText} is an amplitude of ${std * Math.SQRT2} V, not ${amplitude} V`);

                // The level dragged 40 pixels up on the plot reaches the instrument as the axis shows it there.
                // The plot in view; the level's drag line (a line has no height) where the page has it now.
                await page.evaluate((id) => document.getElementById(id)?.scrollIntoView({ block: "center", inline: "center" }), plotId);
                const box = await page.waitForFunction((id) => {
                    const rect = document.getElementById(id)?.getBoundingClientRect();
                    return rect && rect.width > 0 ? { x: rect.x, y: rect.y, width: rect.width, height: rect.height } : null;
                }, `${plotId}mly`, { timeout: scaled(15000) }).then((h) => h.jsonValue());
                const startX = box.x + box.width / 2;
                const startY = box.y + box.height / 2;
                await page.mouse.move(startX, startY);
                await page.mouse.down();
                for (let step = 1; step <= 8; ++step) {
                    await page.mouse.move(startX, startY - 5 * step);
                    await page.waitForTimeout(60);
                }
                await page.mouse.up();
                const shown = await page.evaluate(([id, source, y]) => new Function(`return (${source})`)()(id, y),
                                                  [plotId, yAtClient.toString(), startY - 40]);
                let level = NaN;
                for (let turn = 0; turn < 50; ++turn) {
                    level = await instrument("scopes/0/triglevel");
                    if (Math.abs(level - shown.value) <= shown.perPixel * 1.5) {
                        break;
                    }
                    await page.waitForTimeout(100);
                }
                assert.ok(shown.labels >= 2, "the y axis has labels");
                assert.ok(Math.abs(level - shown.value) <= shown.perPixel * 1.5,
                          `the instrument's level ${level} V, the axis shows ${shown.value} V (${shown.perPixel} V per pixel)`);
                assert.ok(level > startLevel + 0.05, `a drag upwards raised the level to ${level}`);
                await setPath(page, `/${serial}/scopes/0/triglevel`, "double", String(startLevel));

                // Stopped, the shot's points export; their period is 1/f and their amplitude the drive's.
                await byId("run").selectOption({ label: "Stop" });
                await page.waitForTimeout(1000);
                const timeFile = path.join(artifactDir, "scope-time.txt");
                writeFileSync(timeFile, await downloadText(page, () => page.evaluate((id) => window.qo.download(id, "savedata"), plotId)));
                const [period, crossings, exportedAmplitude] = python(periodScript, timeFile).trim().split(" ").map(Number);
                assert.ok(crossings >= 5, `${crossings} rising crossings`);
                assert.ok(Math.abs(period * frequency - 1) <= 0.01, `period ${period} s, 1/f ${1 / frequency} s`);
                assert.ok(Math.abs(exportedAmplitude - amplitude) <= 0.02 * amplitude, `exported amplitude ${exportedAmplitude}`);

                // Single: one shot, and the scope stops itself.
                const shots = async () => Number((await byId("triggercount").textContent()).trim());
                const before = await instrument("scopes/0/enable");
                assert.equal(before, 0, "Stop disabled the scope");
                await byId("single").click();
                // The count starts again at the run's first shot.
                await page.waitForFunction((id) => document.getElementById(id)?.textContent.trim() === "1",
                                           `${figureId}triggercount`, { timeout: scaled(15000) });
                let enable = 1;
                for (let turn = 0; turn < 50 && enable !== 0; ++turn) {
                    enable = await instrument("scopes/0/enable");
                    await page.waitForTimeout(100);
                }
                assert.equal(enable, 0, "the scope stopped after its single shot");
                assert.equal(await instrument("scopes/0/single"), 0);
                await page.waitForTimeout(800);
                assert.equal(await shots(), 1, "no shot after the single one");
                assert.equal(await page.evaluate((id) => document.getElementById(id)?.value, `${figureId}run`), "0",
                             "the page shows the scope stopped");

                // The FFT view with a Hann window, of the shot the time view exported.
                // The window is offered once the view shows frequencies.
                await byId("mode").selectOption({ label: "Frequency (FFT)" });
                await byId("window").selectOption({ label: "Hann" });
                await byId("single").click();
                await page.waitForTimeout(2000);
                await page.screenshot({ path: path.join(artifactDir, "scope-fft.png") });
                const fftFile = path.join(artifactDir, "scope-fft.txt");
                writeFileSync(fftFile, await downloadText(page, () => page.evaluate((id) => window.qo.download(id, "savedata"), plotId)));
                const [peakAt, peak, numpyPeak, bin, bins] = python(spectrumScript, timeFile, fftFile).trim().split(" ").map(Number);
                assert.ok(bins > 100, `${bins} bins`);
                assert.ok(Math.abs(peakAt - frequency) <= bin, `peak at ${peakAt} Hz, bins of ${bin} Hz`);
                assert.ok(Math.abs(peak - numpyPeak) <= 0.01 * numpyPeak, `Hann peak ${peak}, numpy ${numpyPeak}`);

                // The figure's SVG parses.
                const svgFile = path.join(artifactDir, "scope-figure.svg");
                writeFileSync(svgFile, await downloadText(page, () => page.evaluate((id) => window.qo.download(id, "savefigure"), plotId)));
                assert.equal(python(parseXml, svgFile).trim(), "ok");
                for (const file of [timeFile, fftFile]) {
                    assert.ok(Number(python(parseCsv, file).trim()) > 100, `${file} reads as csv`);
                }
            } catch (error) {
                console.log(servers.webServer.stderrText.split("\n").filter((l) => /scope|xception|tab-|fail|error|warn/i.test(l) && !/ASYNC/.test(l)).slice(0, 40).join("\n"));
                console.log(consoleLines.slice(-15).join("\n"));
                await page.screenshot({ path: path.join(artifactDir, "scope-failed.png") });
                throw error;
            } finally {
                await page.close();
                await servers.stop();
            }
        },
    },
];
