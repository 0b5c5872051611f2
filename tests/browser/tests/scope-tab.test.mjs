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


// The controls a family's Scope tab has: [id suffix after the figure id, instrument node, page value, the
// instrument's own value to follow back, and the node's value per page unit where they differ (a percent
// on the page is a fraction on the instrument)]. Some fields show only after their mode is chosen (listed
// first).
const familyControls = {
    KX2: [["source", "scopes/0/channel", "2", "1"], ["trigsource", "scopes/0/trigchannel", "1", "0"],
          ["time", "scopes/0/time", "4", "6"], ["trigenable", "scopes/0/trigenable", "1", "0"],
          ["trigfalling", "scopes/0/trigfalling", "1", "0"], ["holdoff", "scopes/0/trigholdoff", "0.25", "0"]],
    JXR: [["input0", "scopes/0/channels/0/inputselect", "2", "0"], ["time", "scopes/0/time", "4", "3"],
          ["length", "scopes/0/length", "1024", "2048"], ["predelay", "scopes/0/trigpredelay", "100", "0"],
          ["triglevel", "scopes/0/triglevel", "0.2", "0.1"], ["trighysteresismode", "scopes/0/trighysteresis/mode", "1", "0"],
          ["hysteresisabsolute", "scopes/0/trighysteresis/absolute", "0.05", "0.02"],
          ["holdoffmode", "scopes/0/trigholdoffmode", "1", "0"], ["holdoff", "scopes/0/trigholdoff", "0.25", "0"]],
    RQ: [["display1", null, "1", null], ["input1", "scopes/0/channels/1/inputselect", "3", "2"],
         ["bwlimit1", "scopes/0/channels/1/bwlimit", "1", "0"], ["segmentsenable", "scopes/0/segments/enable", "1", "0"],
         ["triggateenable", "scopes/0/triggate/enable", "1", "0"], ["triggateinput", "scopes/0/triggate/inputselect", "2", "1"],
         ["trighysteresismode", "scopes/0/trighysteresis/mode", "1", "1"],
         ["hysteresisrelative", "scopes/0/trighysteresis/relative", "30", "0.1", 0.01],
         ["holdoffmode", "scopes/0/trigholdoffmode", "1", "1"], ["holdoffcount", "scopes/0/trigholdoffcount", "20", "7"]],
};

// The value a control shows: a select's choice, a field's last value from the server.
const shownValue = (id) => {
    const element = document.getElementById(id);
    return element ? (element.localName === "select" ? element.value : element.getAttribute("data-qolast")) : null;
};

async function setControl(page, id, value) {
    const control = page.locator(`[id="${id}"]`);
    if (await control.evaluate((e) => e.localName) === "select") {
        await control.selectOption(value);
    } else {
        await control.fill(value);
        await control.press("Enter");
    }
}

// The points of a wave's export, [x, y] each.
const exportedPoints = (text) => text.split("\n").filter((line) => line.trim() && !line.startsWith("%"))
    .map((line) => line.split(/[;,\t] ?/).map(Number));

// The plot math row's Std in volts, once it is above 0 and below the given limit.
async function plotAreaStd(page, figureId, below = Infinity) {
    return page.waitForFunction(([panel, limit]) => {
        const row = document.querySelector(`[id="${panel}body"] > tr`);
        const value = row && document.getElementById(`${row.id}val`)?.textContent.trim();
        const unit = row && document.getElementById(`${row.id}unit`)?.textContent.trim();
        const factor = { "\u00b5V": 1e-6, uV: 1e-6, mV: 1e-3, V: 1 }[unit];
        const volts = value && factor ? Number(value) * factor : 0;
        return volts > 0 && volts < limit ? volts : null;
    }, [`${figureId}plotmath`, below], { timeout: scaled(15000) }).then((h) => h.jsonValue());
}

// A simulator serving the devices ({family: "TYPE@serial"}) with its control channel open, and a web server.
async function familyServers(artifactDir, devices, tag) {
    const controlFile = path.join(artifactDir, `${tag}-control-port-${process.pid}`);
    const servers = await new ServerPair().start({
        simulatorArgs: [...Object.values(devices).flatMap((d) => ["--device", d]), "--control-port", "0",
                        "--control-port-file", controlFile],
    });
    return { servers, controlPort: await readControlPort(controlFile) };
}

const familyTest = {
    name: "each family's Scope tab: every control reaches its node and follows it back, the trigger, hysteresis and hold-off act, the KX2 spectrum reads, averaging 16 shots quarters the noise",
    timeoutMs: 400000,
    async run({ environment, artifactDir }) {
        const devices = { KX2: "KX2LI@dev2111", JXR: "JXRLI@dev2112", RQ: "RQLI:DIG@dev2113" };
        const { servers, controlPort } = await familyServers(artifactDir, devices, "scope-families");
        try {
            for (const [family, device] of Object.entries(devices)) {
                const serial = device.split("@")[1];
                const instrument = async (node) => {
                    const answer = await control(controlPort, `value /${serial}/${node}`);
                    assert.ok(answer.startsWith("ok "), answer);
                    return answer.slice(3);
                };
                const page = await environment.newPage({ viewport: { width: 1280, height: 900 } });
                try {
                    await startSession(page, servers.url("/"), serial);
                    await page.waitForFunction(() => [...document.querySelectorAll("li.tabselect label")]
                        .some((label) => label.textContent.trim() === "Trigger") && !document.body.innerText.includes("Loading..."),
                                               null, { timeout: scaled(30000) });
                    for (const [node, format, value] of [["oscs/0/freq", "double", frequency], ["sigouts/0/on", "int", 1],
                        ["sigouts/0/enables/0", "int", 1], ["sigouts/0/amplitudes/0", "double", amplitude], ["sigins/0/range", "double", 1]]) {
                        await setPath(page, `/${serial}/${node}`, format, String(value));
                    }
                    await showTab(page, "Scope");
                    const figureId = await page.locator("div.qo-figure[id$='scope']").getAttribute("id");
                    const plotId = `${figureId}p0`;
                    const id = (suffix) => `${figureId}${suffix}`;
                    await page.locator(`[id="${id("time")}"]`).waitFor({ state: "visible" });

                    // Every control: the page's value reaches the instrument, the instrument's comes back.
                    for (const [suffix, node, value, back, perPageUnit = 1] of familyControls[family]) {
                        await setControl(page, id(suffix), value);
                        if (node === null) {
                            continue;
                        }
                        const same = (a, b) => Math.abs(a - b) <= 1e-12 * Math.max(1, Math.abs(b));
                        let held = null;
                        for (let turn = 0; turn < 100 && !same(Number(held), Number(value) * perPageUnit); ++turn) {
                            held = await instrument(node);
                            await page.waitForTimeout(50);
                        }
                        assert.ok(same(Number(held), Number(value) * perPageUnit), `${family} ${suffix}: the instrument holds ${held}`);
                        assert.ok((await control(controlPort, `node /${serial}/${node} ${back}`)).startsWith("ok"));
                        const shown = Number(back) / perPageUnit;
                        await page.waitForFunction(([i, v]) => Math.abs(Number((new Function(`return (${v[1]})`)())(i)) - v[0]) <= 1e-12 * Math.max(1, Math.abs(v[0])),
                                                   [id(suffix), [shown, shownValue.toString()]], { timeout: scaled(10000) })
                            .catch(async () => assert.fail(`${family} ${suffix} shows ${await page.evaluate(shownValue, id(suffix))}, not ${shown}`));
                    }
                    // The sources are named as the instrument has them, and the trigger level's field shows
                    // the unit of its source after its number.
                    const labels = (suffix) => page.evaluate((i) => [...document.getElementById(i).options]
                        .map((o) => o.textContent.trim()), id(suffix));
                    const unitShown = async (trigger, unit) => {
                        await setPath(page, `/${serial}/scopes/0/trigchannel`, "int", String(trigger));
                        // The number, a thin space, an SI prefix or none, the unit.
                        await page.waitForFunction(([i, u]) => new RegExp(`^-?[0-9.e+-]+\u2009[pnu\u00b5\u03bcmk]?${u}$`)
                            .test(document.getElementById(i)?.value ?? ""), [id("triglevel"), unit], { timeout: scaled(10000) })
                            .catch(async () => assert.fail(`${family} trigger source ${trigger}: the level shows ${
                                await page.locator(`[id="${id("triglevel")}"]`).inputValue()}, not a value in ${unit}`));
                    };
                    if (family === "KX2") {
                        assert.deepEqual(await labels("source"),
                                         ["Signal input 1", "Signal input 2", "Signal output 1", "Signal output 2"]);
                    } else {
                        const second = family === "RQ" ? "Current input 1" : "Signal input 2";
                        assert.deepEqual(await labels("input0"), ["Signal input 1", second, "Trigger input 1", "Trigger input 2",
                            "Aux output 1", "Aux output 2", "Aux output 3", "Aux output 4", "Aux input 1", "Aux input 2"]);
                        await unitShown(family === "RQ" ? 1 : 4, family === "RQ" ? "A" : "V");
                        if (family === "RQ") {
                            assert.ok((await labels("trighysteresismode")).includes("Hysteresis\u00a0(A)"),
                                      `hysteresis in the current input's unit: ${await labels("trighysteresismode")}`);
                            // The current input shown: the value axis is in amperes.
                            await setPath(page, `/${serial}/scopes/0/channel`, "int", "1");
                            await setPath(page, `/${serial}/scopes/0/channels/0/inputselect`, "int", "1");
                            const axisTitle = () => page.evaluate((p) => [...document.querySelectorAll(`[id="${p}va0mainlabelyg"] text`)]
                                .map((t) => t.textContent).join(" "), plotId);
                            await page.waitForFunction((p) => [...document.querySelectorAll(`[id="${p}va0mainlabelyg"] text`)]
                                .some((t) => /\([pnu\u00b5\u03bcm]?A\)/.test(t.textContent)), plotId, { timeout: scaled(10000) })
                                .catch(async () => assert.fail(`the current input's axis reads ${await axisTitle()}`));
                            await setPath(page, `/${serial}/scopes/0/channels/0/inputselect`, "int", "0");
                            await page.waitForFunction((p) => [...document.querySelectorAll(`[id="${p}va0mainlabelyg"] text`)]
                                .some((t) => /\([pnu\u00b5\u03bcm]?V\)/.test(t.textContent)), plotId, { timeout: scaled(10000) })
                                .catch(async () => assert.fail(`the signal input's axis reads ${await axisTitle()}`));
                        }
                        await unitShown(0, "V");
                    }
                    const state = (suffix) => page.evaluate((i) => {
                        const e = document.getElementById(i);
                        return e ? { disabled: e.disabled || e.hasAttribute("readonly"), hidden: e.hidden || e.closest("[hidden]") !== null } : null;
                    }, id(suffix));
                    // A rising trigger at a typed level (a KX2's as a fraction of the input's 1 V range): the
                    // trace crosses that level at the trigger time.
                    const triggerSettings = [["scopes/0/trigholdoff", "double", 0], ["scopes/0/trigrising", "int", 1],
                        ["scopes/0/trigfalling", "int", 0], ["scopes/0/trigenable", "int", 1], ["scopes/0/time", "int", 2]];
                    triggerSettings.push(...(family === "KX2" ? [["scopes/0/channel", "int", 0], ["scopes/0/trigchannel", "int", 0]]
                        : [["scopes/0/trigpredelay", "int", 1024], ["scopes/0/trighysteresis/mode", "int", 0],
                           ["scopes/0/trighysteresis/absolute", "double", 0], ["scopes/0/trigholdoffmode", "int", 0],
                           ["scopes/0/length", "int", 2048], ["scopes/0/channel", "int", 1],
                           ["scopes/0/channels/0/inputselect", "int", 0], ["scopes/0/trigchannel", "int", 0]]));
                    for (const [node, format, value] of triggerSettings) {
                        await setPath(page, `/${serial}/${node}`, format, String(value));
                    }
                    await setControl(page, id(family === "KX2" ? "triglevelrel" : "triglevel"), "0.25");
                    // Run starts once the instrument holds every setting: on a slow server a shot that the
                    // settings before took (untriggered, or on another edge) would count among the run's.
                    // (A KX2 keeps its level in steps of the input's range.)
                    const levelSetting = family === "KX2" ? [] : [["scopes/0/triglevel", "double", 0.25]];
                    for (const [node, , value] of [...triggerSettings, ...levelSetting]) {
                        const deadline = Date.now() + scaled(10000);
                        while (Math.abs(Number(await instrument(node)) - value) > 1e-6) {
                            assert.ok(Date.now() < deadline, `${family}: ${node} holds ${await instrument(node)}, not ${value}`);
                            await page.waitForTimeout(100);
                        }
                    }
                    await page.locator(`[id="${id("run")}"]`).selectOption({ label: "Run" });
                    const shots = async () => Number((await page.locator(`[id="${id("triggercount")}"]`).textContent()).trim());
                    await page.waitForFunction((i) => Number(document.getElementById(i)?.textContent) > 2, id("triggercount"),
                                               { timeout: scaled(20000) });
                    await page.locator(`[id="${id("run")}"]`).selectOption({ label: "Stop" });
                    await page.waitForTimeout(500);
                    const timeText = await (async () => {
                        const [download] = await Promise.all([page.waitForEvent("download"),
                            page.evaluate((p) => window.qo.download(p, "savedata"), plotId)]);
                        return readFileSync(await download.path(), "utf8");
                    })();
                    const trace = exportedPoints(timeText);
                    const at = trace.reduce((best, p) => (Math.abs(p[0]) < Math.abs(best[0]) ? p : best));
                    const index = trace.indexOf(at);
                    assert.ok(Math.abs(at[1] - 0.25) < 0.05, `${family}: the trace at the trigger time is ${at[1]} V, not 0.25 V`);
                    // The slope of a line through the samples around it: at a KX2's rate three samples rise less
                    // than the input's noise, and a KX2 shot has no samples before its trigger.
                    const around = trace.slice(Math.max(index - 8, 0), index + 9);
                    const meanT = around.reduce((sum, p) => sum + p[0], 0) / around.length;
                    const meanV = around.reduce((sum, p) => sum + p[1], 0) / around.length;
                    const slope = around.reduce((sum, p) => sum + (p[0] - meanT) * (p[1] - meanV), 0);
                    assert.ok(slope > 0, `${family}: and rising there: ${around.map((p) => p.join(" ")).join(", ")}`);
                    await page.screenshot({ path: path.join(artifactDir, `scope-${family}-triggered.png`) });

                    if (family === "JXR") {
                        // Without the digitizer option the second channel, the gate and segments are locked.
                        for (const suffix of ["display1", "input1", "bwlimit1", "triggateenable", "segmentsenable"]) {
                            assert.equal((await state(suffix)).disabled, true, `${suffix} is locked without DIG`);
                        }
                        // Only the field of the chosen hysteresis and hold-off mode shows.
                        await setControl(page, id("trighysteresismode"), "1");
                        await page.waitForFunction((i) => document.getElementById(i).hidden, id("hysteresisabsolute"));
                        assert.equal((await state("hysteresisrelative")).hidden, false);
                        await setControl(page, id("trighysteresismode"), "0");
                        await page.waitForFunction((i) => document.getElementById(i).hidden, id("hysteresisrelative"));
                        assert.equal((await state("holdoffcount")).hidden, true);

                        // Hysteresis: beyond what the input swings below the level, no trigger comes.
                        await setControl(page, id("hysteresisabsolute"), "0.9");
                        await page.locator(`[id="${id("run")}"]`).selectOption({ label: "Run" });
                        await page.waitForTimeout(1500);
                        const held = await shots();
                        assert.equal(held, 0, "a new run counts its own shots, not the last run's");
                        await page.waitForTimeout(1500);
                        assert.equal(await shots(), held, "no shot while the hysteresis cannot be met");
                        // Force: one shot though no trigger comes, then none again.
                        await page.locator('button[id$="scopetrigforce"]:visible').first().click();
                        await page.waitForFunction(([i, n]) => Number(document.getElementById(i)?.textContent) > n,
                                                   [id("triggercount"), held], { timeout: scaled(20000) });
                        const forced = await shots();
                        await page.waitForTimeout(1500);
                        assert.equal(await shots(), forced, "the forced shot alone");
                        await setControl(page, id("hysteresisabsolute"), "0.2");
                        await page.waitForFunction(([i, n]) => Number(document.getElementById(i)?.textContent) > n + 1,
                                                   [id("triggercount"), held], { timeout: scaled(20000) });
                        // Hold-off: one second between triggers allows at most one more shot per second.
                        await setControl(page, id("holdoff"), "1");
                        await page.waitForTimeout(1200);
                        const before = await shots();
                        const started = Date.now();
                        await page.waitForTimeout(3000);
                        const elapsed = (Date.now() - started) / 1000;
                        assert.ok(await shots() - before <= Math.ceil(elapsed) + 1,
                                  `${await shots() - before} shots in ${elapsed} s with a hold-off of 1 s`);
                        await page.locator(`[id="${id("run")}"]`).selectOption({ label: "Stop" });
                    }
                    if (family === "KX2") {
                        // The spectrum at the defaults: the drive's line at its frequency with its amplitude, on
                        // axes that span the data.
                        await setPath(page, `/${serial}/scopes/0/time`, "int", "5");
                        await setPath(page, `/${serial}/scopes/0/channel`, "int", "0");
                        await setPath(page, `/${serial}/scopes/0/trigenable`, "int", "0");
                        await page.locator(`[id="${id("mode")}"]`).selectOption({ label: "Frequency (FFT)" });
                        await page.locator(`[id="${id("run")}"]`).selectOption({ label: "Run" });
                        await page.waitForFunction((p) => {
                            const image = document.querySelector(`[id="${p}"] image`);
                            const url = image && (image.getAttribute("href") || image.getAttribute("xlink:href") || "");
                            return Boolean(url) && (url.startsWith("blob:") || url.length > 100);
                        }, plotId, { timeout: scaled(30000) });
                        // The plot shows the spectrum of the shot it held before the run's first shot comes (a
                        // loaded machine took longer than 1.5 s): export until the export holds the run's bins.
                        const expectedBin = 210e6 / 32 / 2048;
                        const exported = async () => {
                            const [download] = await Promise.all([page.waitForEvent("download"),
                                page.evaluate((p) => window.qo.download(p, "savedata"), plotId)]);
                            const points = exportedPoints(readFileSync(await download.path(), "utf8"));
                            return { points, bin: points[2][0] - points[1][0] };
                        };
                        let { points: spectrum, bin } = await exported();
                        for (const deadline = Date.now() + scaled(60000); Math.abs(bin - expectedBin) >= 1 && Date.now() < deadline;) {
                            await page.waitForTimeout(500);
                            ({ points: spectrum, bin } = await exported());
                        }
                        await page.screenshot({ path: path.join(artifactDir, "scope-kx2-fft.png") });
                        const peak = spectrum.reduce((best, p) => (p[1] > best[1] ? p : best));
                        assert.ok(Math.abs(bin - expectedBin) < 1, `bins of ${bin} Hz for 2048 samples at 6.5625 MHz`);
                        assert.ok(Math.abs(peak[0] - frequency) <= bin, `peak at ${peak[0]} Hz`);
                        // The line lies a fifth of a bin off the bins: the Hann window shows it up to 3 % low.
                        assert.ok(Math.abs(peak[1] - amplitude) <= 0.05 * amplitude, `peak amplitude ${peak[1]} V`);
                        // The labels a user sees: those beside the plot area.
                        const labels = await page.evaluate((p) => {
                            const group = document.querySelector(`[id="${p}va0labely"]`);
                            let svg = group.ownerSVGElement;
                            while (svg && !svg.querySelector("rect.svg-border")) {
                                svg = svg.ownerSVGElement;
                            }
                            const area = svg.querySelector("rect.svg-border").getBoundingClientRect();
                            return [...group.querySelectorAll(":scope > text")].filter((t) => {
                                const box = t.getBoundingClientRect();
                                return box.height > 0 && box.top + box.height / 2 >= area.top && box.top + box.height / 2 <= area.bottom;
                            }).map((t) => t.textContent.replace("\u2212", "-"));
                        }, plotId);
                        assert.ok(labels.length >= 2, `y labels ${labels}`);
                        const title = await page.evaluate((p) => [...document.querySelectorAll(`[id="${p}va0mainlabelyg"] text`)]
                            .map((t) => t.textContent).join(" "), plotId);
                        const prefix = { p: 1e-12, n: 1e-9, u: 1e-6, "\u00b5": 1e-6, "\u03bc": 1e-6, m: 1e-3 }[(/\(([pnu\u00b5\u03bcm]?)V\)/.exec(title) || [])[1]] || 1;
                        // A logarithmic axis writes 10 with the exponent raised after it.
                        const decade = (text) => (/^10(-?\d+)$/.test(text) ? 10 ** Number(/^10(-?\d+)$/.exec(text)[1]) : Number(text));
                        for (const label of labels.map(decade).filter(Number.isFinite)) {
                            assert.ok(label * prefix >= 1e-9 && label * prefix <= 10, `a y label of ${label} (${title}, labels ${labels}) outside 1 nV .. 10 V`);
                        }

                        // The power spectrum: the line's height is the amplitude squared, in V².
                        await page.locator(`[id="${id("power")}"]`).selectOption("1");
                        await page.waitForFunction((p) => [...document.querySelectorAll(`[id="${p}va0mainlabelyg"] text`)]
                            .some((t) => /V(\u00b2|<sup>2|\^2)/.test(t.innerHTML)), plotId, { timeout: scaled(15000) })
                            .catch(async () => assert.fail(`power axis ${await page.evaluate((p) => [...document.querySelectorAll(
                                `[id="${p}va0mainlabelyg"] text`)].map((t) => t.innerHTML).join(" "), plotId)}`));
                        await page.waitForTimeout(1500);
                        const [powerDownload] = await Promise.all([page.waitForEvent("download"),
                            page.evaluate((p) => window.qo.download(p, "savedata"), plotId)]);
                        const powerSpectrum = exportedPoints(readFileSync(await powerDownload.path(), "utf8"));
                        const powerPeak = powerSpectrum.reduce((best, p) => (p[1] > best[1] ? p : best));
                        assert.ok(Math.abs(powerPeak[0] - frequency) <= bin, `power peak at ${powerPeak[0]} Hz`);
                        assert.ok(Math.abs(powerPeak[1] - amplitude ** 2) <= 0.1 * amplitude ** 2,
                                  `power peak ${powerPeak[1]} V², the amplitude squared ${amplitude ** 2} V²`);
                        await page.screenshot({ path: path.join(artifactDir, "scope-kx2-power.png") });
                        await page.locator(`[id="${id("power")}"]`).selectOption("0");

                        // Noise alone: averaging 16 shots lowers it about four times.
                        await setPath(page, `/${serial}/sigouts/0/on`, "int", "0");
                        await page.locator(`[id="${id("mode")}"]`).selectOption({ label: "Time" });
                        await page.locator(`[id="${id("pmathsignalsel")}"]`).selectOption("3");
                        await page.waitForFunction((i) => document.getElementById(i)?.options.length > 1, id("pmathopsel"));
                        await page.locator(`[id="${id("pmathopsel")}"]`).selectOption({ label: "Std" });
                        await page.locator(`[id="${id("pmathadd")}"]`).click();
                        // Shots of the drive may still be shown: the noise is read once the sine is gone.
                        const single = await plotAreaStd(page, figureId, amplitude / Math.SQRT2 / 20);
                        await page.locator(`[id="${id("avgfilter")}"]`).selectOption({ label: "Exponential" });
                        await setControl(page, id("filterweight"), "16");
                        await page.waitForFunction(([panel, limit]) => {
                            const row = document.querySelector(`[id="${panel}body"] > tr`);
                            const value = row && document.getElementById(`${row.id}val`)?.textContent.trim();
                            const unit = row && document.getElementById(`${row.id}unit`)?.textContent.trim();
                            const factor = { "\u00b5V": 1e-6, uV: 1e-6, mV: 1e-3, V: 1 }[unit];
                            return factor && Number(value) * factor < limit;
                        }, [`${figureId}plotmath`, single / 3], { timeout: scaled(30000) });
                        await page.waitForTimeout(3000);
                        const averaged = await plotAreaStd(page, figureId);
                        assert.ok(single / averaged > 3 && single / averaged < 5.5,
                                  `noise ${single} V alone, ${averaged} V averaged over 16: ${single / averaged} times lower`);
                        await page.screenshot({ path: path.join(artifactDir, "scope-kx2-averaged.png") });
                    }
                    await page.screenshot({ path: path.join(artifactDir, `scope-${family}.png`) });
                    // Every source has its unit: none is missing from the scope's signal map.
                    const unitErrors = servers.webServer.stderrText.split("\n")
                        .filter((l) => /path-index map|Unknown unit calculator|Unknown explicit unit/.test(l));
                    assert.deepEqual(unitErrors, [], `${family}: unit errors in the log`);
                } catch (error) {
                    await page.screenshot({ path: path.join(artifactDir, `scope-${family}-failed.png`) });
                    console.log(servers.webServer.stderrText.split("\n").filter((l) => /scope|xception|warn|error/i.test(l)).slice(0, 30).join("\n"));
                    throw error;
                } finally {
                    await page.close();
                }
            }
        } finally {
            await servers.stop();
        }
    },
};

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
            const page = await environment.newPage({ viewport: { width: 1280, height: 900 } });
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
                // The run's count, of many shots: the single shot's count differs from it once that shot is in.
                const runCount = await shots();
                await byId("single").click();
                // The count starts again: it counts the instrument's triggers since the last shot the page had,
                // which are more than one only where shots of the run were still under way at the stop.
                await page.waitForFunction(([id, n]) => {
                    const count = Number(document.getElementById(id)?.textContent.trim());
                    return count >= 1 && count !== n;
                }, [`${figureId}triggercount`, runCount], { timeout: scaled(15000) });
                let enable = 1;
                for (let turn = 0; turn < 50 && enable !== 0; ++turn) {
                    enable = await instrument("scopes/0/enable");
                    await page.waitForTimeout(100);
                }
                assert.equal(enable, 0, "the scope stopped after its single shot");
                assert.equal(await instrument("scopes/0/single"), 0);
                const counted = await shots();
                await page.waitForTimeout(800);
                assert.equal(await shots(), counted, "no shot after the single one");
                assert.equal(await page.evaluate((id) => document.getElementById(id)?.value, `${figureId}run`), "0",
                             "the page shows the scope stopped");

                // The FFT view with a Hann window, of the shot the time view exported.
                // The window is offered once the view shows frequencies.
                await byId("mode").selectOption({ label: "Frequency (FFT)" });
                await byId("window").selectOption({ label: "Hann" });
                // The export is of what the plot shows: wait until it shows frequencies.
                const frequencyAxis = () => page.evaluate((p) => [...document.querySelectorAll(`[id="${p}ha0mainlabelxg"] text`)]
                    .map((t) => t.textContent).join(" "), plotId);
                await byId("single").click();
                await page.waitForFunction((p) => [...document.querySelectorAll(`[id="${p}ha0mainlabelxg"] text`)]
                    .some((t) => /Hz\)/.test(t.textContent)), plotId, { timeout: scaled(15000) })
                    .catch(async () => assert.fail(`the FFT view's x axis reads ${await frequencyAxis()}`));
                // The axis reads frequencies at once and the held shot's spectrum follows when its job ends:
                // export until the export holds frequencies.
                const exportedUpTo = async () => {
                    const text = await downloadText(page, () => page.evaluate((id) => window.qo.download(id, "savedata"), plotId));
                    const xs = text.split(/\r?\n/).filter((l) => l.length > 0 && !l.startsWith("%")).map((l) => Number(l.split(";")[0]));
                    return { text, top: Math.max(...xs) };
                };
                // A loaded simulator answered more than 2 s late for 20 s on end here: the limit only catches a
                // shot that never comes.
                let fft = await exportedUpTo();
                for (const deadline = Date.now() + scaled(60000); fft.top < frequency && Date.now() < deadline;) {
                    await page.waitForTimeout(200);
                    fft = await exportedUpTo();
                }
                assert.ok(fft.top >= frequency, `the FFT view's export ends at ${fft.top}: no spectrum of the single shot`);
                await page.screenshot({ path: path.join(artifactDir, "scope-fft.png") });
                const fftFile = path.join(artifactDir, "scope-fft.txt");
                writeFileSync(fftFile, fft.text);
                const [peakAt, peak, numpyPeak, bin, bins] = python(spectrumScript, timeFile, fftFile).trim().split(" ").map(Number);
                assert.ok(bins > 100, `${bins} bins`);
                assert.ok(Math.abs(peakAt - frequency) <= bin, `peak at ${peakAt} Hz, bins of ${bin} Hz`);
                assert.ok(Math.abs(peak - numpyPeak) <= 0.01 * numpyPeak, `Hann peak ${peak}, numpy ${numpyPeak}`);

                // The trigger gate: open while trigger input 3 is high. Closed, it holds every trigger back;
                // once the input is high, triggers come again.
                assert.ok((await control(controlPort, `node /${serial}/triggers/in/2/sim/state 0`)).startsWith("ok"));
                await byId("triggateinput").selectOption("0");
                await byId("run").selectOption({ label: "Run" });
                await page.waitForFunction((id) => Number(document.getElementById(id)?.textContent.trim()) >= 3,
                                           `${figureId}triggercount`, { timeout: scaled(20000) });
                await byId("triggateenable").selectOption("1");
                for (let turn = 0; turn < 50 && await instrument("scopes/0/triggate/enable") !== 1; ++turn) {
                    await page.waitForTimeout(100);
                }
                // Counted where the shots are taken: shots triggered before the gate closed may reach a loaded
                // page seconds later.
                const instrumentShots = async () => Number((await control(controlPort, `scopeshots ${serial}`)).slice(3));
                await page.waitForTimeout(800);
                const taken = await instrumentShots();
                await page.waitForTimeout(2500);
                assert.equal(await instrumentShots(), taken, "no trigger while the gate is closed");
                const gated = await shots();
                assert.ok((await control(controlPort, `node /${serial}/triggers/in/2/sim/state 1`)).startsWith("ok"));
                await page.waitForFunction(([id, n]) => Number(document.getElementById(id)?.textContent.trim()) > n + 1,
                                           [`${figureId}triggercount`, gated], { timeout: scaled(20000) });
                for (const deadline = Date.now() + scaled(20000); await instrumentShots() <= taken + 1 && Date.now() < deadline;) {
                    await page.waitForTimeout(100);
                }
                assert.ok(await instrumentShots() > taken + 1, "no trigger once the gate opened");
                await byId("run").selectOption({ label: "Stop" });
                await byId("triggateenable").selectOption("0");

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
    familyTest,
    {
        name: "per family: the trigger sample at 0 s, whole exports under each channel's header, one density floor for every length, a held shot through power and density, a menu used while running",
        timeoutMs: 600000,
        async run({ environment, artifactDir }) {
            const devices = { KX2: "KX2LI@dev2121", JXR: "JXRLI@dev2122", RQ: "RQLI:DIG@dev2123" };
            const { servers, controlPort } = await familyServers(artifactDir, devices, "scope-sample");
            // The simulator's white noise at the signal input, in V/sqrt(Hz) (its RMS density).
            const noiseDensity = 1e-6;
            try {
                for (const [family, device] of Object.entries(devices)) {
                    const serial = device.split("@")[1];
                    const kx2 = family === "KX2";
                    const page = await environment.newPage({ viewport: { width: 1280, height: 900 } });
                    try {
                        const clockAnswer = await control(controlPort, `value /${serial}/clockbase`);
                        assert.ok(clockAnswer.startsWith("ok "), clockAnswer);
                        const clock = Number(clockAnswer.slice(3));
                        await startSession(page, servers.url("/"), serial);
                        await page.waitForFunction(() => [...document.querySelectorAll("li.tabselect label")]
                            .some((label) => label.textContent.trim() === "Trigger") && !document.body.innerText.includes("Loading..."),
                                                   null, { timeout: scaled(30000) });
                        await showTab(page, "Scope");
                        const figureId = await page.locator("div.qo-figure[id$='scope']").getAttribute("id");
                        const plotId = `${figureId}p0`;
                        const byId = (suffix) => page.locator(`[id="${figureId}${suffix}"]`);
                        await byId("time").waitFor({ state: "visible" });
                        const set = async (settings) => {
                            for (const [node, format, value] of settings) {
                                await setPath(page, `/${serial}/${node}`, format, String(value));
                            }
                        };
                        const exportText = () => downloadText(page, () => page.evaluate((p) => window.qo.download(p, "savedata"), plotId));
                        // Exports until the shown shot is one the test waits for (shots of an older setting may
                        // still come): the last export, whether it matched or not.
                        const exportUntil = async (wanted, what) => {
                            let text = await exportText();
                            for (const deadline = Date.now() + scaled(40000); !wanted(exportedPoints(text), text) && Date.now() < deadline;) {
                                await page.waitForTimeout(200);
                                text = await exportText();
                            }
                            assert.ok(wanted(exportedPoints(text), text), `${family}: ${what}; the export holds ${exportedPoints(text).length} points`);
                            return text;
                        };
                        // A KX2's slower: its sine's slope then stands well above the noise from one sample to the next.
                        const timeExponent = kx2 ? 5 : 2;
                        const dt = 2 ** timeExponent / clock;
                        await set([["scopes/0/time", "int", timeExponent], ["scopes/0/trigholdoff", "double", 0],
                                   ["scopes/0/trigrising", "int", 1], ["scopes/0/trigfalling", "int", 0]]);

                        // The trigger sample: the first at the level or above it lies at 0 s, the one before
                        // it below the level.
                        if (kx2) {
                            // A KX2 records 2048 samples from its trigger on, of its signal inputs or outputs:
                            // signal output 1's sine, rising through 0 V.
                            await set([["oscs/0/freq", "double", frequency], ["sigouts/0/on", "int", 1], ["sigouts/0/enables/0", "int", 1],
                                       ["sigouts/0/amplitudes/0", "double", amplitude], ["scopes/0/channel", "int", 2],
                                       ["scopes/0/trigchannel", "int", 2], ["scopes/0/triglevel", "double", 0],
                                       ["scopes/0/trigenable", "int", 1]]);
                            await byId("run").selectOption({ label: "Run" });
                            // The instrument triggers on the sine itself; the samples carry the input's noise.
                            const noise = 3 * noiseDensity * Math.sqrt(clock / 2 ** timeExponent / 2);
                            const step = 2 * Math.PI * frequency * amplitude * dt;
                            const text = await exportUntil((p) => p.length === 2048 && p[0][1] > -noise && p[0][1] < step + noise && p[1][1] > p[0][1],
                                                           "a triggered record of 2048 samples");
                            assert.ok(Math.abs(exportedPoints(text)[0][0]) < 1e-3 * dt, `KX2: the trigger sample at ${exportedPoints(text)[0][0]} s`);
                        } else {
                            // Trigger input 1 as a square wave of 64 samples' period, on channel 1 and on the trigger.
                            await set([["triggers/in/0/sim/frequency", "double", 1 / (64 * dt)], ["scopes/0/channel", "int", 1],
                                       ["scopes/0/channels/0/inputselect", "int", 2], ["scopes/0/trigchannel", "int", 2],
                                       ["scopes/0/triglevel", "double", 0.5], ["scopes/0/trighysteresis/mode", "int", 0],
                                       ["scopes/0/trighysteresis/absolute", "double", 0], ["scopes/0/trigholdoffmode", "int", 0],
                                       ["scopes/0/trigenable", "int", 1],
                                       // A shot whose trigger is its first sample is drawn at the delay the
                                       // axis now asks for: one recorded before a new length's delay came
                                       // would pass for a shot of the new setting.
                                       ["scopes/0/trigpredelay", "int", 1]]);
                            await byId("run").selectOption({ label: "Run" });
                            for (const length of [1000, 2048, 4096]) {
                                const pre = length / 4 + 3;
                                await set([["scopes/0/length", "int", length], ["scopes/0/trigpredelay", "int", pre]]);
                                const text = await exportUntil((p) => p.length === length && Math.abs(p[0][0] + pre * dt) < 1e-3 * dt,
                                                               `every one of ${length} samples, ${pre} before the trigger`);
                                const points = exportedPoints(text);
                                assert.ok(Math.abs(points[pre][0]) < 1e-3 * dt, `${family} ${length}: sample ${pre} at ${points[pre][0]} s`);
                                assert.ok(points[pre][1] > 0.9 && points[pre - 1][1] < 0.1,
                                          `${family} ${length}: the trigger sample reads ${points[pre][1]} V, the one before ${points[pre - 1][1]} V`);
                            }
                            await page.screenshot({ path: path.join(artifactDir, `scope-sample-${family}-trigger.png`) });
                        }

                        // Two channels export one after the other, each under its own header.
                        if (family === "RQ") {
                            await set([["scopes/0/length", "int", 2048], ["scopes/0/channels/1/inputselect", "int", 0],
                                       ["scopes/0/channel", "int", 3]]);
                            const header = (channel) => new RegExp(`^% Scope Channel ${channel + 1}\r?\n% Time \\(s\\); Channel ${channel + 1} \\(V\\)$`, "m");
                            const text = await exportUntil((p, t) => p.length === 2 * 2048 && header(0).test(t) && header(1).test(t),
                                                           "both channels' 2048 samples");
                            const second = text.search(header(1));
                            assert.equal(exportedPoints(text.slice(text.search(header(0)), second)).length, 2048, "channel 1's points before channel 2's header");
                            assert.equal(exportedPoints(text.slice(second)).length, 2048, "channel 2's points after its header");
                            await set([["scopes/0/channel", "int", 1]]);
                        }

                        // The density's noise floor: the input's noise alone, free running. The density is of
                        // amplitudes (a sine of amplitude A reads A), so white noise of RMS density n reads
                        // sqrt(2) n in the RMS of its bins.
                        await set([["sigouts/0/on", "int", 0], ["sigouts/0/amplitudes/0", "double", 0], ["scopes/0/trigenable", "int", 0],
                                   ["scopes/0/" + (kx2 ? "channel" : "channels/0/inputselect"), "int", 0]]);
                        await byId("mode").selectOption({ label: "Frequency (FFT)" });
                        await byId("spectraldensity").selectOption("1");
                        // A KX2's record keeps its length: a shot of the drive may still be shown, so the floor
                        // is read from shots counted after the settings.
                        const counted = Number((await byId("triggercount").textContent()).trim());
                        await page.waitForFunction(([i, n]) => Number(document.getElementById(i)?.textContent.trim()) >= n,
                                                   [`${figureId}triggercount`, counted + 2], { timeout: scaled(40000) });
                        const floors = [];
                        for (const length of kx2 ? [2048] : [1000, 2048, 6144]) {
                            if (!kx2) {
                                await set([["scopes/0/length", "int", length], ["scopes/0/trigpredelay", "int", 0]]);
                            }
                            const bin = 1 / (length * dt);
                            // The density's unit is per root hertz. A shot of the drive, taken before the output
                            // went off and shown late by a slow server, has a bin far above the noise: no bin of
                            // white noise in a thousand reaches 20 times its density.
                            const noiseOnly = (p) => Math.max(...p.slice(4).map((q) => q[1])) < 20 * noiseDensity;
                            // One shot's floor scatters by a few per cent (the window's neighbouring bins are not
                            // independent), so the floor is read from four different shots.
                            const shotKey = (p) => p.slice(4, 24).map((q) => q[1]).join();
                            const shotsSeen = new Set();
                            let meanSquares = 0;
                            for (let shot = 0; shot < 4; ++shot) {
                                const text = await exportUntil((p, t) => p.length === length / 2 && Math.abs(p[2][0] - p[1][0] - bin) < 1e-6 * bin &&
                                                                   /^% Frequency \(Hz\); [^\n]*\([^)\n]*\/[^)\n]*Hz[^)\n]*\)/m.test(t) && noiseOnly(p) &&
                                                                   !shotsSeen.has(shotKey(p)),
                                                               `the density of ${length} samples of noise alone, bins of ${bin} Hz, shot ${shot + 1}`);
                                shotsSeen.add(shotKey(exportedPoints(text)));
                                writeFileSync(path.join(artifactDir, `scope-sample-${family}-${length}-density.txt`), text);
                                const noise = exportedPoints(text).slice(4).map((p) => p[1]);
                                meanSquares += noise.reduce((sum, v) => sum + v * v, 0) / noise.length / 4;
                            }
                            await page.screenshot({ path: path.join(artifactDir, `scope-sample-${family}-${length}-density.png`) });
                            const floor = Math.sqrt(meanSquares / 2);
                            floors.push(floor);
                            const shown = Number(await byId("resolution").getAttribute("data-qolast"));
                            assert.ok(Math.abs(shown - bin) < 1e-6 * bin, `${family} ${length}: the resolution reads ${shown} Hz, the bins are ${bin} Hz`);
                            assert.ok(Math.abs(floor - noiseDensity) < 0.1 * noiseDensity,
                                      `${family} ${length}: a noise floor of ${floor} V/sqrt(Hz), the simulator's ${noiseDensity}`);
                        }
                        assert.ok(Math.max(...floors) < 1.1 * Math.min(...floors), `${family}: floors ${floors} for the lengths`);
                        await page.screenshot({ path: path.join(artifactDir, `scope-sample-${family}-density.png`) });

                        // Stopped: the held shot stays through power and density and back.
                        await byId("run").selectOption({ label: "Stop" });
                        await page.waitForTimeout(1000);
                        const bins = exportedPoints(await exportText()).length;
                        const held = await exportText();
                        assert.equal(exportedPoints(held).length, bins, `${family}: the stopped scope shows one shot`);
                        const values = (text) => exportedPoints(text).map((p) => p[1]);
                        for (const [suffix, on, off] of [["power", "1", "0"], ["spectraldensity", "0", "1"]]) {
                            await byId(suffix).selectOption(on);
                            await exportUntil((p) => p.length === bins && p[10][1] !== values(held)[10],
                                              `the held shot's ${suffix} ${on}`);
                            await byId(suffix).selectOption(off);
                            await exportUntil((p) => p.length === bins && p.every((q, k) => q[1] === values(held)[k]),
                                              `the held shot again after ${suffix} ${on} and back`);
                        }

                        // A plot menu stays open and works while the scope runs at its shortest time base.
                        await set([["scopes/0/time", "int", 0]]);
                        await byId("run").selectOption({ label: "Run" });
                        const shots = async () => Number((await byId("triggercount").textContent()).trim());
                        const button = page.locator(`[id="${plotId}xb3"]`);
                        await button.scrollIntoViewIfNeeded();
                        await button.click();
                        const menu = page.locator(`[id="${plotId}xb3"] ~ .dropdown-menu-cont`);
                        assert.equal(await menu.getAttribute("display"), "inline", `${family}: the x mapping menu opened`);
                        const before = await shots();
                        await page.waitForFunction(([i, n]) => Number(document.getElementById(i)?.textContent) >= n + 5,
                                                   [`${figureId}triggercount`, before], { timeout: scaled(20000) });
                        assert.equal(await menu.getAttribute("display"), "inline", `${family}: the menu stays open while shots come`);
                        await menu.locator("rect.dropdown-menu").nth(1).click();
                        await page.waitForFunction((p) => document.querySelector(`[id="${p}xb3"] ~ image`)
                            ?.getAttribute("xlink:href").includes("_multi_mapping2_out.svg"), plotId, { timeout: scaled(10000) });
                        const nyquist = 0.5 / (1 / clock);
                        const spectrum = exportedPoints(await exportUntil((p) => p.length > 0 && p[p.length - 1][0] > 0.9 * nyquist,
                                                                          "the spectrum at the shortest time base"));
                        assert.ok(spectrum.length > 0, `${family}: a spectrum on the logarithmic axis`);
                        await page.screenshot({ path: path.join(artifactDir, `scope-sample-${family}-menu.png`) });
                        await byId("run").selectOption({ label: "Stop" });
                    } finally {
                        await page.close();
                    }
                }
            } finally {
                await servers.stop();
            }
        },
    },
];
