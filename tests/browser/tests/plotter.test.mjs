// The Plotter tab of the factory layout in a live session, as a user sees it: the trace of demodulator 1's
// R scrolls, its last point read back through the y axis is the simulator's R, a step of the oscillator
// towards the resonance lifts the trace, and the sample-to-pixel delay is measured (reported, not
// asserted). Every update answer of the session parses with Python's xml.etree.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { scaled } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

const send = (page, command) => page.evaluate((text) => window.qo.send(text), command);
export const setNode = (page, nodePath, format, value) =>
    send(page, `?action=set&path=${nodePath}&id=mainframe&format=${format}&data=${value}`);

// Installed in the page: after every change below the figure, the wave's points and the y axis read
// from the drawing (labels at their grid lines), so that a point maps back to a value.
export function watchPlot(figureId) {
    const plotId = `${figureId}p0`;
    const prefixes = { p: 1e-12, n: 1e-9, u: 1e-6, "\u00b5": 1e-6, "\u03bc": 1e-6, m: 1e-3, k: 1e3, M: 1e6, G: 1e9 };
    const labelValue = (text) => {
        const match = /^\s*([-+\u2212]?[0-9.]+(?:e[-+]?[0-9]+)?)\s*([pnu\u00b5\u03bcmkMG]?)\s*$/.exec(text);
        return match ? Number(match[1].replace("\u2212", "-")) * (prefixes[match[2]] || 1) : NaN;
    };
    const read = () => {
        const wave = document.querySelector(`[id="${plotId}"] g[id^="${plotId}w"] path.wave`);
        const labels = [...document.querySelectorAll(`[id="${plotId}va0labely"] > text`)]
            .map((t) => ({ v: labelValue(t.textContent), y: Number(t.getAttribute("y")) - 4 }))
            .filter((l) => Number.isFinite(l.v));
        const border = document.querySelector(`[id="${plotId}"] rect.svg-border`);
        // The title names the labels' unit, "R (\u03bcV)"; an offset text beside it, "+0.3535 V", the value the
        // labels count from.
        const titles = [...document.querySelectorAll(`[id="${plotId}va0mainlabelyg"] text`)].map((t) => t.textContent);
        const unit = titles.map((t) => /\(([pnu\u00b5\u03bcmkMG]?)V\)/.exec(t)).find(Boolean);
        const offset = titles.map((t) => /^\s*([+\u2212-])\s*([0-9.]+)\s*([pnu\u00b5\u03bcmkMG]?)V\s*$/.exec(t)).find(Boolean);
        if (!wave || !border || labels.length < 2 || !unit) {
            return null;
        }
        const labelFactor = prefixes[unit[1]] || 1;
        const base = offset ? (offset[1] === "+" ? 1 : -1) * Number(offset[2]) * (prefixes[offset[3]] || 1) : 0;
        labels.forEach((l) => { l.v = base + l.v * labelFactor; });
        const numbers = (wave.getAttribute("d").match(/-?[0-9.]+/g) || []).map(Number);
        const points = [];
        for (let i = 0; i + 1 < numbers.length; i += 2) {
            points.push([numbers[i], numbers[i + 1]]);
        }
        // value = a + b * y through the labelled grid lines.
        const n = labels.length;
        const my = labels.reduce((s, l) => s + l.y, 0) / n;
        const mv = labels.reduce((s, l) => s + l.v, 0) / n;
        const b = labels.reduce((s, l) => s + (l.y - my) * (l.v - mv), 0) /
                  labels.reduce((s, l) => s + (l.y - my) ** 2, 0);
        const a = mv - b * my;
        const last = points[points.length - 1];
        return {
            t: performance.now(), d: wave.getAttribute("d"), count: points.length, last,
            value: last ? a + b * last[1] : NaN, resolution: Math.abs(b),
            right: Number(border.getAttribute("x")) + Number(border.getAttribute("width")),
        };
    };
    window.qoPlotTrace = [];
    const figure = document.getElementById(figureId);
    new MutationObserver(() => {
        const state = read();
        if (state) {
            window.qoPlotTrace.push(state);
        }
    }).observe(figure, { subtree: true, childList: true, attributes: true, characterData: true });
}

export const latest = (page) => page.evaluate(() => window.qoPlotTrace[window.qoPlotTrace.length - 1] || null);

export async function waitForTrace(page, test, timeout = 10000) {
    const handle = await page.waitForFunction((source) => {
        const check = new Function("s", `return (${source})(s);`);
        const trace = window.qoPlotTrace;
        return trace.length > 0 && check(trace[trace.length - 1]) ? trace[trace.length - 1] : null;
    }, test.toString(), { timeout: scaled(timeout), polling: 10 });
    return handle.jsonValue();
}

// The value of the last line of the plot's text export.
async function exportedLastValue(page, plotId) {
    const [download] = await Promise.all([
        page.waitForEvent("download"),
        page.evaluate((id) => window.qo.download(id, "savedata"), plotId),
    ]);
    const lines = readFileSync(await download.path(), "utf8").trim().split(/\r?\n/);
    const [time, value] = lines[lines.length - 1].split(";").map(Number);
    return { time, value, lines: lines.length };
}

// Off the resonance and back, `steps` times: R falls, then rises; each step's delay from the write to the
// first drawing that shows it (filter settling included) is its sample-to-pixel latency. `check` sees each
// step's value before and after; `settleMs` lets the drawing rest before each step.
export async function stepLatencies(page, steps, { check = () => {}, settleMs = 0 } = {}) {
    const latencies = [];
    let previous = (await latest(page)).value;
    for (let step = 0; step < steps; ++step) {
        const towardsResonance = step % 2 === 1;
        if (settleMs > 0) {
            await page.waitForTimeout(settleMs);
        }
        // The clock starts when the page takes the command, not when the test's request reaches the page.
        const sent = await page.evaluate((command) => {
            const now = performance.now();
            window.qo.send(command);
            return now;
        }, `?action=set&path=/${device}/oscs/0/freq&id=mainframe&format=double&data=${towardsResonance ? "100000" : "103000"}`);
        const before = previous;
        const shown = await waitForTrace(page, new Function("s", towardsResonance
            ? `return s.value > ${before} * 1.2;` : `return s.value < ${before} / 1.2;`), 5000);
        latencies.push(shown.t - sent);
        previous = shown.value;
        check(towardsResonance, before, shown.value);
    }
    return latencies;
}

export const percentile = (values, p) => {
    const sorted = [...values].sort((x, y) => x - y);
    return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
};

export const tests = [
    {
        name: "the Plotter tab scrolls demodulator 1's R, follows the oscillator and exports what it shows",
        timeoutMs: 90000,
        async run({ environment, page, artifactDir }) {
            const answers = [];
            page.on("websocket", (socket) => socket.on("framereceived", (frame) => {
                if (typeof frame.payload === "string" && frame.payload.includes("<data")) {
                    answers.push(frame.payload);
                }
            }));
            page.on("response", async (response) => {
                if (response.url().includes("/pollAJAX")) {
                    answers.push(await response.text().catch(() => ""));
                }
            });
            await openDevicePage(page, environment);
            // Earlier tests leave the shared simulator's demodulator off and its oscillator anywhere (up to
            // its 50 MHz clamp): stream again, on the resonance.
            await setNode(page, `/${device}/demods/0/enable`, "int", "1");
            await setNode(page, `/${device}/oscs/0/freq`, "double", "100000");
            // 200 samples/s over a 2 s buffer: fewer samples than pixel columns, drawn point by point.
            await setNode(page, `/${device}/demods/0/rate`, "double", "200");
            await setNode(page, `/${device}/demods/0/timeconstant`, "double", "0.0005");
            await setNode(page, "/local/buffersize", "int", "2");
            await page.locator("li.tabselect label", { hasText: "Plotter" }).click();
            const figureId = await page.locator("div.qo-figure[id$='plot']").first().getAttribute("id");
            const plotId = `${figureId}p0`;
            await page.evaluate(watchPlot, figureId);

            // The wave holds points, and new ones keep arriving at the right edge.
            await waitForTrace(page, (s) => s.count >= 50, 20000);
            const moved = await waitForTrace(page, (s) => s.d !== window.qoPlotTrace[0].d);
            assert.ok(Math.abs(moved.last[0] - moved.right) <= 3, `last point at ${moved.last[0]}, edge ${moved.right}`);
            await page.screenshot({ path: path.join(artifactDir, "plotter-tab.png") });

            const latencies = await stepLatencies(page, 12, {
                check: (towardsResonance, before, after) => {
                    if (towardsResonance) {
                        assert.ok(after > before, `${after} after ${before}`);
                    }
                },
            });
            console.log(`      sample to pixel (write to first drawing): p50 ${percentile(latencies, 0.5).toFixed(0)} ms, ` +
                        `p95 ${percentile(latencies, 0.95).toFixed(0)} ms over ${latencies.length} steps`);

            // Stop, as the user chooses it: the trace stands still.
            const runSelect = page.locator(`[id="${figureId}run"]`);
            await runSelect.selectOption({ label: "Stop" });
            await page.waitForTimeout(500);
            const stopped = await latest(page);
            await page.waitForTimeout(1500);
            assert.equal((await latest(page)).d, stopped.d, "the stopped trace moved");

            // Stopped, the plot and its export show the same data: the last point is the last sample's R.
            await setNode(page, "/local/buffersize", "int", "3");
            await page.waitForTimeout(800);
            const shown = await latest(page);
            const exported = await exportedLastValue(page, plotId);
            assert.ok(exported.lines > 100, `${exported.lines} lines`);
            assert.ok(Math.abs(shown.value - exported.value) <= 1.5 * shown.resolution,
                      `drawn ${shown.value}, exported ${exported.value}, ${shown.resolution} per pixel`);
            // Run again: the trace scrolls on.
            await runSelect.selectOption({ label: "Run" });
            const resumed = (await latest(page)).d;
            await page.waitForFunction((d) => window.qoPlotTrace[window.qoPlotTrace.length - 1].d !== d, resumed,
                                       { timeout: scaled(10000) });

            // Every answer the session sent parses as XML.
            const file = path.join(artifactDir, "plotter-answers.json");
            writeFileSync(file, JSON.stringify(answers));
            const check = "import json, sys, xml.etree.ElementTree as ET\n" +
                "plot = sys.argv[2]\n" +
                "fragments = [d for a in json.load(open(sys.argv[1])) for d in ET.fromstring(a).iter('data')]\n" +
                "print(sum(1 for d in fragments if d.get('childid', '').startswith(plot)))";
            const parsed = Number(execFileSync("/usr/bin/python3", ["-c", check, file, plotId], { encoding: "utf8" }));
            assert.ok(parsed > 10, `${parsed} fragments of the plot`);
        },
    },
];
