// The PLL tab as a user on a JXR with the PID option meets it: the advisor asked for a 100 Hz loop, its
// values sent to the instrument, the loop enabled; the simulated loop locks its oscillator on the resonator,
// lights the lamp and follows the resonance when it moves. The loop's settings come back with a settings
// file.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";

import { ServerPair, scaled, showTab, sourceDir } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { addTabFromSideBar } from "./numerical.test.mjs";
import { control, readControlPort } from "./sessiondialog.test.mjs";

const node = (relative) => `/${device}/${relative}`;
const lockBand = 1.0;  // Hz
const step = 50.0;  // Hz

async function startServers(artifactDir) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `pll-control-port-${process.pid}`);
    await servers.start({ simulatorArgs: ["--device", `JXRLI:PID@${device}`, "--control-port", "0",
                                          "--control-port-file", controlFile] });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

export async function simulatorValue(servers, path) {
    const answer = await control(servers.controlPort, `value ${path}`);
    assert.match(answer, /^ok /, answer);
    return Number(answer.slice(3));
}

// An advisor's bandwidth, phase margin and the margin's frequency as the page shows them: the number with its
// SI prefix and unit after a thin space, and that number the value the advisor reported.
export async function advisorReadoutsShowUnits(page, field, { bw, pmfreqUnit }) {
    const factors = { "": 1, k: 1e3, M: 1e6, G: 1e9, m: 1e-3, "\u03bc": 1e-6, n: 1e-9 };
    for (const [suffix, unit] of [[bw, "Hz"], ["pm", "deg"], ["pmfreq", pmfreqUnit]]) {
        const selector = `span${field(suffix)}`;
        const handle = await page.waitForFunction((s) => {
            const e = document.querySelector(s);
            return e?.getAttribute("data-qoshown") && e.textContent === e.getAttribute("data-qoshown")
                ? [e.textContent, e.getAttribute("data-qolast")] : null;
        }, selector, { timeout: scaled(20000) });
        const [text, value] = await handle.jsonValue();
        const shown = text.match(new RegExp(`^(-?[0-9.]+)\u2009([kMGm\u03bcn]?)${unit.replace("/", "\\/")}$`));
        assert.ok(shown, `${suffix} shows "${text}" for ${value}, not a number with a prefix and ${unit}`);
        const number = Number(shown[1]) * factors[shown[2]];
        assert.ok(Math.abs(number - Number(value)) <= 1e-5 * Math.abs(Number(value)), `${suffix} shows "${text}" for ${value}`);
    }
}

// The number the visible element bound to the path last reported.
async function reported(page, path) {
    const handle = await page.waitForFunction((p) => {
        const shown = [...document.querySelectorAll(`[data-qopath="${p}"]`)].find((e) => e.offsetParent !== null)
            ?.getAttribute("data-qolast");
        return shown !== undefined && shown !== null && shown !== "" && !Number.isNaN(Number(shown)) ? shown : null;
    }, path, { timeout: scaled(20000) });
    return Number(await handle.jsonValue());
}

// What a second client of the simulator records of each node while `during` runs, over `seconds` of the
// instrument's time counted on the first node's samples: per node its lines as numbers, the time stamp first,
// in seconds. `during` runs once every node is subscribed and the first node's samples arrive.
async function recordNodes(servers, artifactDir, relatives, seconds, during) {
    const outputs = relatives.map((relative, k) => path.join(artifactDir, `pll-recorded-${k}.txt`));
    const recorder = spawn("/usr/bin/python3", [
        path.join(sourceDir, "tests", "browser", "spectrum_recorder.py"), String(servers.simulatorPort), String(seconds),
        ...relatives.flatMap((relative, k) => [node(relative), outputs[k]]),
    ], { stdio: ["ignore", "pipe", "pipe"] });
    let errors = "";
    recorder.stderr.on("data", (chunk) => { errors += chunk; });
    const ended = new Promise((resolve) => recorder.on("exit", resolve));
    const recording = new Promise((resolve) => {
        let said = "";
        recorder.stdout.on("data", (chunk) => {
            said += chunk;
            if (said.includes("recording\n")) {
                resolve(true);
            }
        });
        recorder.on("exit", () => resolve(false));
    });
    if (await recording) {
        await during();
    }
    assert.equal(await ended, 0, errors);
    const clockBase = await simulatorValue(servers, node("clockbase"));
    return outputs.map((output) => readFileSync(output, "utf8").trim().split("\n")
        .map((line) => line.split(" ").map(Number))
        .map(([ticks, ...values]) => [ticks / clockBase, ...values]));
}

// From the first sample past 10 % of the step to the last one outside 2 % of it (the lock band), in seconds.
function settlingTime(samples, start, step) {
    const begun = samples.findIndex(([, hertz]) => (hertz - start) / step > 0.1);
    assert.ok(begun >= 0, "the frequency never stepped");
    let last = begun;
    samples.forEach(([, hertz], k) => {
        if (k > begun && Math.abs(hertz - start - step) > 0.02 * step) {
            last = k;
        }
    });
    return samples[last][0] - samples[begun][0];
}

export const tests = [
    {
        name: "the advised PLL locks on the resonator and follows its step; its settings come back from a file",
        timeoutMs: 240000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openDevicePage(page, servers);
                await addTabFromSideBar(page, "tab-pll.html", page.locator("li.tabselect"),
                                        page.locator("li.tabselect", { hasText: "PLL" }));
                await showTab(page, "PLL");
                const field = (suffix) => `[id$="pll0${suffix}"]`;

                // The phase plot's x buttons are the pair's: a zoom redraws the amplitude plot above it too.
                const gain = await page.locator('[id$="pll0pamp0"]').first().getAttribute("id");
                const drawing = () => page.evaluate((id) => document.getElementById(id)?.innerHTML ?? "", gain);
                let drawn = await drawing();
                for (let settled = false, turn = 0; !settled && turn < 40; ++turn) {
                    await page.waitForTimeout(500);
                    const now = await drawing();
                    settled = now === drawn && now !== "";
                    drawn = now;
                }
                await page.locator(`rect[onclick*="pll0pphase0xb0'"]`).first().click();
                await page.waitForFunction(([id, was]) => (document.getElementById(id)?.innerHTML ?? was) !== was,
                                           [gain, drawn], { timeout: scaled(10000) });

                // The advisor: 100 Hz, Calculate, then its values to the instrument.
                const advisor = await page.locator(`${field("targetbw")}:visible`).getAttribute("data-qopath");
                const advised = (name) => reported(page, advisor.replace(/targetbw$/, name));
                const before = { p: await advised("p"), i: await advised("i") };
                await enter(page, `input${field("targetbw")}`, "100");
                await page.locator(`${field("calculate")}:visible`).click();
                // The advice is in once its gains changed.
                await page.waitForFunction(([p, i, was]) => Number(document.querySelector(p)?.getAttribute("data-qolast")) !== was.p &&
                                               Number(document.querySelector(i)?.getAttribute("data-qolast")) !== was.i,
                                           [`input${field("advp")}`, `input${field("advi")}`, before], { timeout: scaled(30000) });
                await page.waitForTimeout(500);
                const loop = {
                    p: await advised("p"), i: await advised("i"), order: await advised("order"),
                    demodBandwidth: await advised("demodbw"), rate: await advised("rate"),
                };
                const pllBandwidth = await advised("pllbw");
                assert.equal(await advised("targetfail"), 0);
                await advisorReadoutsShowUnits(page, field, { bw: "pllbw", pmfreqUnit: "Hz" });
                await page.locator(`${field("todevice")}:visible`).click();
                // The page's texts carry six digits, and the instrument takes the values one by one.
                const close = (value, want) => Math.abs(value - want) <= 1e-5 * Math.abs(want);
                const instrumentHoldsTheLoop = async () => {
                    for (const name of ["p", "i", "rate"]) {
                        const deadline = Date.now() + scaled(20000);
                        let value = NaN;
                        while (!close(value, loop[name]) && Date.now() < deadline) {
                            await page.waitForTimeout(100);
                            value = await simulatorValue(servers, node(`plls/0/${name}`));
                        }
                        assert.ok(close(value, loop[name]), `the instrument's ${name} is ${value}, advised ${loop[name]}`);
                    }
                };
                await instrumentHoldsTheLoop();
                assert.equal(await simulatorValue(servers, node("plls/0/order")), loop.order);

                // Enabled: the oscillator settles on the resonance and the lamp lights.
                await choose(page, `select${field("enable")}`, "1");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "1",
                                           `span${field("locked")}`, { timeout: scaled(30000) });
                assert.ok(Math.abs(await simulatorValue(servers, node("oscs/0/freq")) - 100000) < lockBand);

                // The resonance steps by 50 Hz through the control port; the loop follows. A demodulator of the
                // loop's oscillator samples its frequency far finer than the loop settles.
                for (const [name, value] of [["demods/0/rate", 20000], ["demods/0/enable", 1]]) {
                    assert.equal(await control(servers.controlPort, `node ${node(name)} ${value}`), "ok");
                }
                const [demodulated, samples] = await recordNodes(servers, artifactDir, ["demods/0/sample", "oscs/0/freq"],
                                                                 scaled(2000) / 1000, async () => {
                    assert.equal(await control(servers.controlPort, `node ${node("sim/resonator/frequency")} 100050`), "ok");
                });
                // The frequency a sample carries is the loop's at the sample's instrument time, however far
                // apart the simulator's turns are: every sample from 5 / bandwidth after the first that moved
                // (the step came in the turn before it) lies within the band of the new resonance.
                const moved = samples.findIndex(([, hertz]) => Math.abs(hertz - 100000) > 0.01);
                assert.ok(moved >= 0, `the oscillator never moved: ${samples.slice(0, 5)}`);
                const firstMoved = samples[moved][0];
                const followed = samples.filter(([time]) => time >= firstMoved + 5 / pllBandwidth);
                assert.ok(followed.length > 0, `no sample after ${5 / pllBandwidth} s: ${samples.slice(-3)}`);
                for (const [time, hertz] of followed) {
                    assert.ok(Math.abs(hertz - 100000 - step) < lockBand,
                              `${hertz} Hz ${time - firstMoved} s after the step, advised bandwidth ${pllBandwidth} Hz`);
                }

                // The step settles as the advisor's closed loop predicts, in the frequency of every sample.
                const measured = settlingTime(demodulated.map(([time, , , hertz]) => [time, hertz]), 100000, step);
                const predicted = Number(execFileSync("/usr/bin/python3", [
                    path.join(sourceDir, "tests", "browser", "pll_step.py"),
                    ...[loop.p, loop.i, loop.order, loop.demodBandwidth, loop.rate].map(String),
                ], { encoding: "utf8" }));
                assert.ok(Math.abs(measured / predicted - 1) <= 0.3,
                          `settled in ${measured} s, the advisor's closed loop in ${predicted} s`);

                // The loop's settings come back from a settings file.
                await showTab(page, "Device");
                await enter(page, 'input[data-qopath="/local/settingsfile"]', "pll");
                await page.waitForFunction(() => document.querySelector('input[data-qopath="/local/settingsfile"]')
                    .getAttribute("data-qolast") === "pll");
                await page.click('button[data-qopath="/local/settingssave"]');
                await page.waitForFunction(() => document.querySelector('[data-qopath="/local/loadedsettingsfname"]')
                    ?.textContent === "pll", null, { timeout: scaled(20000) });
                for (const [name, value] of [["enable", 0], ["p", 1], ["i", 0], ["rate", 1716.6137695]]) {
                    assert.equal(await control(servers.controlPort, `node ${node(`plls/0/${name}`)} ${value}`), "ok");
                }
                await page.click('button[data-qopath="/local/settingsload"]');
                await page.waitForFunction((path) => document.querySelector(`select[data-qopath="${path}"]`)
                    ?.getAttribute("data-qolast") === "1", node("plls/0/enable"), { timeout: scaled(20000) });
                await instrumentHoldsTheLoop();
            } finally {
                await servers.stop();
            }
        },
    },
];
