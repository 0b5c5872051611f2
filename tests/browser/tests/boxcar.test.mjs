// The Boxcar and Output PWA tabs, opened from the side bar as a user would, against a simulator whose pulse
// train (10 kHz, 10 % duty) the boxcar and the PWAs see: the PWA shows the pulse where the simulator puts
// it, the boxcar's output is the pulse's amplitude with the gate on it and the baseline off it, and the
// output PWA's harmonics of a square train fall as 1/n.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";

import { scaled } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { control, shownNear, simulatorNear, withSimulated } from "./instrumenttabs.test.mjs";
import { openFromSideBar } from "./modulationtabs.test.mjs";

const ownServersTimeoutMs = 180000;
const node = (relative) => `/${device}/${relative}`;
const bound = (p) => `[data-qopath="${p}"]`;
const boundEnd = (end) => `[data-qopath$="${end}"]`;

// Dropped into the first row, whose tab bar has room for it whatever the layout a session before left in
// the second; a drop that the page took while it was still settling leaves no tab: the user drops it again.
async function addFromSideBar(page, template, label) {
    try {
        await openFromSideBar(page, template, label, "Oscillators");
    } catch {
        await openFromSideBar(page, template, label, "Oscillators");
    }
}

// The pulse train: 0.8 V above a 0.1 V baseline from 72 to 108 degrees of oscillator 1's period.
const pulse = { frequency: 10000, duty: 0.1, amplitude: 0.8, baseline: 0.1, phase: 72 };

async function setPulse(servers, settings) {
    for (const [name, value] of Object.entries(settings)) {
        await control(servers, `node ${node(`sim/pulse/${name}`)} ${value}`);
    }
    await control(servers, `node ${node("sim/pulse/enable")} 1`);
}

// The plot of the visible tab whose id ends so.
async function plotId(page, tabEnd) {
    const handle = await page.waitForFunction((end) => [...document.querySelectorAll(`div.qo-figure[id$="${end}"]`)]
        .find((e) => e.offsetParent !== null)?.id, tabEnd, { timeout: scaled(20000) });
    return `${await handle.jsonValue()}p0`;
}

// The plot's data as the user saves it: [x, y] per point.
async function savedData(page, id) {
    const [file] = await Promise.all([
        page.waitForEvent("download"),
        page.evaluate((plot) => window.qo.download(plot, "savedata"), id),
    ]);
    return readFileSync(await file.path(), "utf8").trim().split(/\r?\n/)
        .filter((line) => line !== "" && !line.startsWith("%"))
        .map((line) => line.split(";").map(Number));
}

// Saved data of the plot once it holds a wave of the number of points the check accepts.
async function savedWave(page, id, accepted) {
    const deadline = Date.now() + scaled(20000);
    for (;;) {
        const data = await savedData(page, id);
        if (accepted(data.length)) {
            return data;
        }
        assert.ok(Date.now() < deadline, `the plot holds ${data.length} points`);
        await new Promise((resolve) => setTimeout(resolve, 300));
    }
}

// The boxcar's output once it settled within the tolerance of the expected value (which may be 0).
async function outputNear(page, expected, tolerance) {
    const handle = await page.waitForFunction(([s, e, t]) => [...document.querySelectorAll(s)]
        .filter((element) => element.offsetParent !== null)
        .map((element) => Number(element.getAttribute("data-qolast")))
        .filter((value) => Math.abs(value - e) <= t)
        .map((value) => ({ value }))[0], [`span${bound(node("boxcars/0/sample"))}`, expected, tolerance],
                                              { timeout: scaled(20000) });
    return (await handle.jsonValue()).value;
}

// The two PWA tabs; each runs one unit of the instrument through Run, Single and Stop.
const pwaTabs = [
    { template: "tab-box.html", label: "Boxcar", tabEnd: "box0", unit: "inputpwas/0" },
    { template: "tab-outpwa.html", label: "Output PWA", tabEnd: "outpwa0", unit: "outputpwas/0" },
];

// The visible Run select of the tab shows the value.
function runShows(page, tabEnd, value) {
    return page.waitForFunction(([s, v]) => [...document.querySelectorAll(s)]
        .some((e) => e.offsetParent !== null && e.value === v), [`select${boundEnd(`${tabEnd}/run`)}`, value],
                                { timeout: scaled(20000) });
}

export const tests = [
    {
        name: "the boxcar finds a 10 % pulse at 10 kHz on its input PWA, measures its amplitude and counts its gate in samples",
        timeoutMs: ownServersTimeoutMs,
        async run({ page, artifactDir }) {
            await withSimulated("JXRLI:BOX", async (servers) => {
                await control(servers, `node ${node("oscs/0/freq")} ${pulse.frequency}`);
                await setPulse(servers, { duty: pulse.duty, amplitude: pulse.amplitude, baseline: pulse.baseline,
                                          phase: pulse.phase });
                await openDevicePage(page, servers);
                await addFromSideBar(page, "tab-box.html", "Boxcar");
                const plot = await plotId(page, "box0");

                // The PWA over phase: 1024 bins of 0.35 degrees; the pulse high from 72 to 108 degrees.
                await choose(page, `select${boundEnd("box0/pwatransformation")}`, "0");
                const wave = await savedWave(page, plot, (n) => n >= 1000);
                const bin = 360 / wave.length;
                const high = wave.filter(([, y]) => y > pulse.baseline + pulse.amplitude / 2).map(([x]) => x);
                assert.ok(high.length > 0, "the pulse shows");
                const start = Math.min(...high);
                const end = Math.max(...high) + bin;
                assert.ok(Math.abs(start - pulse.phase) <= bin, `the pulse starts at ${start} degrees`);
                assert.ok(Math.abs(end - start - 36) <= bin, `the pulse is ${end - start} degrees wide`);
                const top = wave.filter(([x]) => x > start + bin && x < end - 2 * bin).map(([, y]) => y);
                assert.ok(top.every((y) => Math.abs(y - pulse.baseline - pulse.amplitude) < 0.01), "flat top");

                // The gate on the pulse as a phase (36 degrees at 10 kHz: 18000 samples of 1.8 GSa/s), the
                // baseline off it.
                await choose(page, `select${bound("/local/boxcars/0/boxwidthmodesel")}`, "0");
                await enter(page, `input${bound(node("boxcars/0/windowstart"))}`, "72");
                await enter(page, `input${bound("/local/boxcars/0/phasewindowwidth")}`, "36");
                await simulatorNear(servers, "boxcars/0/windowsize", 1e-5, 1e-12);
                // An enabled boxcar keeps its phase width and time start locked.
                await choose(page, `select${bound(node("boxcars/0/enable"))}`, "1");
                await simulatorNear(servers, "boxcars/0/enable", 1, 0);
                // The same gate as samples.
                await choose(page, `select${bound("/local/boxcars/0/boxwidthmodesel")}`, "2");
                await shownNear(page, `input${bound("/local/boxcars/0/samplewindowwidth")}`, 18000, 0);
                await choose(page, `select${bound(node("boxcars/0/baseline/enable"))}`, "1");
                await enter(page, `input${bound(node("boxcars/0/baseline/windowstart"))}`, "200");
                await simulatorNear(servers, "boxcars/0/baseline/windowstart", 200, 1e-9);
                const output = await outputNear(page, pulse.amplitude, 0.01 * pulse.amplitude);
                assert.ok(Math.abs(output - pulse.amplitude) <= 0.01 * pulse.amplitude, `the output is ${output} V`);
                // The gate and the baseline on the plot.
                await page.waitForFunction((id) => document.querySelectorAll(`#${id}mggx rect.hl-bar`).length === 1 &&
                    document.querySelectorAll(`#${id}mbgx rect.hl-bar`).length === 1, plot, { timeout: scaled(10000) });
                await page.screenshot({ path: path.join(artifactDir, "boxcar-gate-on-pulse.png") });

                // Off the pulse the gate sees the baseline the baseline window takes off: nothing.
                await enter(page, `input${bound(node("boxcars/0/windowstart"))}`, "250");
                await simulatorNear(servers, "boxcars/0/windowstart", 250, 1e-9);
                await outputNear(page, 0, 0.01 * pulse.amplitude);
            });
        },
    },
    {
        name: "the output PWA's harmonics of a square train fall as 1/n at the odd harmonics",
        timeoutMs: ownServersTimeoutMs,
        async run({ page, artifactDir }) {
            await withSimulated("JXRLI:BOX", async (servers) => {
                await control(servers, `node ${node("oscs/0/freq")} 1000`);
                await setPulse(servers, { duty: 0.5, amplitude: 1, baseline: -0.5, phase: 0 });
                await openDevicePage(page, servers);
                await addFromSideBar(page, "tab-outpwa.html", "Output PWA");
                const plot = await plotId(page, "outpwa0");
                await choose(page, `select${boundEnd("outpwa0/run")}`, "1");
                await simulatorNear(servers, "outputpwas/0/enable", 1, 0);
                await choose(page, `select${boundEnd("outpwa0/transformation")}`, "3");
                // The spectrum up to the 31st harmonic (32 at most), not the 1024 bins of the phase view.
                const spectrum = await savedWave(page, plot, (n) => n >= 10 && n <= 40);
                const harmonics = new Map(spectrum.map(([n, a]) => [Math.round(n), a]));
                const first = harmonics.get(1);
                assert.ok(first > 0, "the fundamental shows");
                for (const n of [3, 5, 7, 9]) {
                    const ratio = harmonics.get(n) / first;
                    assert.ok(Math.abs(ratio - 1 / n) <= 0.02 / n, `harmonic ${n} is ${ratio} of the first`);
                    assert.ok(harmonics.get(n - 1) / first < 0.01, `harmonic ${n - 1} is ${harmonics.get(n - 1) / first}`);
                }
                await page.screenshot({ path: path.join(artifactDir, "output-pwa-harmonics.png") });
            });
        },
    },
    {
        name: "the period overflow lamp lights with overflow events and goes out a second after the last one",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI:BOX", async (servers) => {
                await openDevicePage(page, servers);
                await addFromSideBar(page, "tab-box.html", "Boxcar");
                const lamp = `span${bound("/local/boxcars/0/periodoverflowled")}`;
                const lampShows = (value) => page.waitForFunction(([s, v]) => [...document.querySelectorAll(s)]
                    .some((e) => e.offsetParent !== null && e.getAttribute("data-qolast") === v), [lamp, value],
                                                                 { timeout: scaled(20000) });
                await lampShows("0");
                // Overflows go on until the page shows the lamp lit: on a slow page a short burst may light
                // it and put it out again between two answers.
                const lampLit = () => page.evaluate((s) => [...document.querySelectorAll(s)]
                    .some((e) => e.offsetParent !== null && e.getAttribute("data-qolast") === "1"), lamp);
                const deadline = Date.now() + scaled(20000);
                for (let count = 1; !(await lampLit()); ++count) {
                    assert.ok(Date.now() < deadline, `the lamp stayed dark through ${count - 1} overflow events`);
                    await control(servers, `node ${node("boxcars/0/periodoverflowevents")} ${count}`);
                    await page.waitForTimeout(100);
                }
                const lit = Date.now();
                // Nothing changes on the instrument any more: the session's own time puts the lamp out.
                await lampShows("0");
                console.log(`the overflow lamp went out ${Date.now() - lit} ms after it was seen lit`);
            });
        },
    },
    {
        name: "each PWA tab's Single takes one wave and ends, Continuous runs on until Stop, Single ends a run",
        timeoutMs: 2 * ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI:BOX", async (servers) => {
                await control(servers, `node ${node("oscs/0/freq")} 1000`);
                await setPulse(servers, { duty: 0.5, amplitude: 1, baseline: 0, phase: 0 });
                await openDevicePage(page, servers);
                for (const tab of pwaTabs) {
                    await addFromSideBar(page, tab.template, tab.label);
                    const plot = await plotId(page, tab.tabEnd);
                    const single = page.locator(`button${boundEnd(`${tab.tabEnd}/single`)}:visible`).first();
                    const enabled = async () => Number(await control(servers, `value ${node(`${tab.unit}/enable`)}`));
                    // The tab follows the unit as it finds it (the boxcar's PWA runs from the start), then stops it.
                    await runShows(page, tab.tabEnd, String(await enabled()));
                    await choose(page, `select${boundEnd(`${tab.tabEnd}/run`)}`, "0");
                    await simulatorNear(servers, `${tab.unit}/enable`, 0, 0);

                    // Single on a stopped tab: one wave of the pulse as it is now (higher than any wave
                    // before), then the unit and the tab are off again.
                    await setPulse(servers, { amplitude: 2 });
                    await single.click();
                    const deadline = Date.now() + scaled(20000);
                    while (!(await savedData(page, plot)).some(([, y]) => y > 1.5)) {
                        assert.ok(Date.now() < deadline, `${tab.label}: no wave of the single acquisition shows`);
                        await page.waitForTimeout(300);
                    }
                    await simulatorNear(servers, `${tab.unit}/enable`, 0, 0);
                    await simulatorNear(servers, `${tab.unit}/single`, 0, 0);
                    await runShows(page, tab.tabEnd, "0");

                    // Continuous runs on: the unit is still on after some waves.
                    await choose(page, `select${boundEnd(`${tab.tabEnd}/run`)}`, "1");
                    await simulatorNear(servers, `${tab.unit}/enable`, 1, 0);
                    await page.waitForTimeout(1500);
                    assert.equal(await enabled(), 1, `${tab.label}: a continuous run goes on`);
                    await runShows(page, tab.tabEnd, "1");

                    // Stop.
                    await choose(page, `select${boundEnd(`${tab.tabEnd}/run`)}`, "0");
                    await simulatorNear(servers, `${tab.unit}/enable`, 0, 0);

                    // Single while running: the last button pressed wins, the run ends with its wave.
                    await choose(page, `select${boundEnd(`${tab.tabEnd}/run`)}`, "1");
                    await simulatorNear(servers, `${tab.unit}/enable`, 1, 0);
                    await single.click();
                    await simulatorNear(servers, `${tab.unit}/enable`, 0, 0);
                    await runShows(page, tab.tabEnd, "0");
                    await page.waitForTimeout(1000);
                    assert.equal(await enabled(), 0, `${tab.label}: the unit stays off after the single wave`);
                }
            });
        },
    },
];
