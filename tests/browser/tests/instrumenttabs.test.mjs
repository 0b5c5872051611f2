// The lock-in, input and auxiliary output tabs of each family as a user works them: every change reaches
// the simulator in the instrument's units (read back through the simulator's own control channel and by a
// second session), and a unit that takes a demodulator greys out the controls it owns until it lets go.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, existsSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

import { ServerPair, scaled, showTab } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { showGroup } from "./columns.test.mjs";

const ownServersTimeoutMs = 150000;

export async function withSimulated(instrumentType, run) {
    const portFile = path.join(mkdtempSync(path.join(os.tmpdir(), "kelvor-control-")), "port");
    const servers = await new ServerPair().start({
        simulatorArgs: ["--device", `${instrumentType}@${device}`, "--control-port", "0", "--control-port-file", portFile],
    });
    try {
        const deadline = Date.now() + scaled(10000);
        while (!existsSync(portFile) || readFileSync(portFile, "utf8").trim() === "") {
            assert.ok(Date.now() < deadline, "the simulator names its control port");
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        servers.controlPort = Number(readFileSync(portFile, "utf8").trim());
        await run(servers);
    } finally {
        await servers.stop();
    }
}

// One command on the simulator's control channel; its answer without "ok".
export function control(servers, command) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(servers.controlPort, "127.0.0.1");
        let text = "";
        socket.on("data", (chunk) => {
            text += chunk;
            if (text.includes("\n")) {
                socket.end();
                const line = text.split("\n")[0];
                line.startsWith("ok") ? resolve(line.slice(3)) : reject(new Error(`${command}: ${line}`));
            }
        });
        socket.on("error", reject);
        socket.write(`${command}\n`);
    });
}

// Waits until the simulator holds a value near the expected one.
export async function simulatorNear(servers, node, expected, tolerance) {
    const deadline = Date.now() + scaled(20000);
    let held;
    while (Date.now() < deadline) {
        held = Number(await control(servers, `value /${device}/${node}`));
        if (Math.abs(held - expected) <= tolerance) {
            return held;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`${node} holds ${held}, not ${expected}`);
}

// The number a visible field shows once it settled near the expected one.
export async function shownNear(page, selector, expected, tolerance) {
    const handle = await page.waitForFunction(([s, e, t]) => [...document.querySelectorAll(s)]
        .filter((element) => element.offsetParent !== null)
        .map((element) => Number(element.getAttribute("data-qolast") ?? element.value))
        .find((value) => Math.abs(value - e) <= t), [selector, expected, tolerance], { timeout: scaled(20000) });
    return Number(await handle.jsonValue());
}

export function isLocked(page, selector) {
    return page.evaluate((s) => [...document.querySelectorAll(s)].filter((e) => e.offsetParent !== null)
        .some((e) => e.disabled || e.hasAttribute("readonly")), selector);
}

export async function lockedBecomes(page, selector, locked) {
    await page.waitForFunction(([s, l]) => [...document.querySelectorAll(s)].filter((e) => e.offsetParent !== null)
        .some((e) => (e.disabled || e.hasAttribute("readonly")) === l), [selector, locked], { timeout: scaled(20000) });
}

// Per family: the input range offered, how the amplitude is entered and what the instrument then holds.
const families = [
    { name: "KX2", instrumentType: "KX2LI:PID", inputRange: "0.1", unit: "1", before: 0.5 / Math.SQRT2, amplitude: "0.1",
      volts: 0.1 * Math.SQRT2 },
    // 0.5 V peak into 50 ohm is 3.98 dBm; 0 dBm is 1 mW: 0.2236 V rms, 0.3162 V peak.
    { name: "JXR", instrumentType: "JXRLI:PID", inputRange: "0.1", imp50: true, unit: "2", before: 3.9794, amplitude: "0",
      volts: 0.31623 },
    // An RQ has no Outputs tab.
    { name: "RQ", instrumentType: "RQLI:PID", tabs: factoryTabs.length - 1, inputRange: "0.3", imp50: true, unit: "2",
      before: 3.9794, amplitude: "0", volts: 0.31623 },
];

async function changeEverything(page, servers, family) {
    const node = (relative) => `/${device}/${relative}`;
    await showTab(page, "Lock-in");
    // The window's width leaves no room for the amplitude columns: the user shows them.
    await showGroup(page, "outamp");
    await choose(page, `select[data-qopath="${node("demods/0/order")}"]`, "2");
    await simulatorNear(servers, "demods/0/order", 2, 0);
    await enter(page, `input[data-qopath="${node("demods/0/harmonic")}"]`, "3");
    await simulatorNear(servers, "demods/0/harmonic", 3, 0);
    await enter(page, `input[data-qopath="${node("demods/0/timeconstant")}"]`, "0.01");
    // The instrument holds the nearest time constant its codes can: the field shows that one.
    const held = await simulatorNear(servers, "demods/0/timeconstant", 0.01, 0.002);
    await shownNear(page, `input[data-qopath="${node("demods/0/timeconstant")}"]`, held, held * 1e-6);

    if (family.imp50) {
        await choose(page, `select[data-qopath="${node("sigouts/0/imp50")}"]`, "1");
        await simulatorNear(servers, "sigouts/0/imp50", 1, 0);
    }
    await page.waitForFunction((count) => document.querySelectorAll(
        "select[data-qopath=\"/local/outampsel/0\"] option").length >= count, 3);
    await choose(page, `select[data-qopath="/local/outampsel/0"]`, family.unit);
    const amplitude = `input[data-qopath="/local/${device}/sigouts/0/amplitudes/0"]`;
    await shownNear(page, amplitude, family.before, 0.001);
    await enter(page, amplitude, family.amplitude);
    await simulatorNear(servers, "sigouts/0/amplitudes/0", family.volts, 1e-4);

    await showTab(page, "Inputs");
    await choose(page, `select[data-qopath="${node("sigins/0/range")}"]`, family.inputRange);
    await simulatorNear(servers, "sigins/0/range", Number(family.inputRange), 1e-9);

    await showTab(page, "Aux Out");
    await enter(page, `input[data-qopath="${node("auxouts/0/offset")}"]`, "0.25");
    await simulatorNear(servers, "auxouts/0/offset", 0.25, 1e-9);
    await simulatorNear(servers, "auxouts/0/value", 0.25, 1e-9);
}

// A second session on the same instrument reads what the first one set.
async function secondSessionReads(page, servers, family) {
    const other = await page.context().browser().newContext();
    try {
        const second = await other.newPage();
        await openDevicePage(second, servers, family.tabs);
        await showTab(second, "Lock-in");
        await shownNear(second, `input[data-qopath="/${device}/demods/0/harmonic"]`, 3, 0);
        await showTab(second, "Aux Out");
        await shownNear(second, `input[data-qopath="/${device}/auxouts/0/offset"]`, 0.25, 1e-9);
    } finally {
        await other.close();
    }
}


// The demodulator trigger as the Lock-in tab shows it: source and mode (the mode select only with a source).
export const triggerSelect = (what) => `select[data-qopath="/local/demods/1/trigger${what}"]`;

export async function triggerShows(page, source, mode) {
    await page.waitForFunction(([s, m, sourceSelect, modeSelect]) => {
        const visible = (selector) => [...document.querySelectorAll(selector)].find((e) => e.offsetParent !== null);
        const shownSource = visible(sourceSelect);
        const shownMode = visible(modeSelect);
        return shownSource?.value === s && (m === null ? shownMode === undefined : shownMode?.value === m);
    }, [source, mode, triggerSelect("source"), triggerSelect("mode")], { timeout: scaled(10000) });
}

// Source and mode of the page against the instrument's trigger mask of demodulator 2, both ways.
async function triggerMasksBothWays(page, servers, picks, reports) {
    await showTab(page, "Lock-in");
    await showGroup(page, "trig");
    // A choice that lands while the server renders the select anew (the edge select takes its options again
    // with every source) can miss, as a user's can: the user chooses again.
    // Picking the option a select already shows sends nothing in a browser. Sent anyway, the pick could reach
    // the server after the instrument's next report and write the old mask back.
    const shows = (what, value) => page.evaluate(([selector, v]) =>
        [...document.querySelectorAll(selector)].find((e) => e.offsetParent !== null)?.value === v,
    [triggerSelect(what), value]);
    const chooseUntilHeld = async (what, value, mask) => {
        for (let attempt = 1; ; ++attempt) {
            if (attempt > 1 || !await shows(what, value)) {
                await choose(page, triggerSelect(what), value);
            }
            try {
                return await simulatorNear(servers, "demods/1/trigger", mask, 0);
            } catch (error) {
                if (attempt === 3) {
                    throw error;
                }
            }
        }
    };
    for (const [source, mode, mask] of picks) {
        if (mode === null) {
            await chooseUntilHeld("source", source, mask);
        } else {
            if (!await shows("source", source)) {
                await choose(page, triggerSelect("source"), source);
            }
            await page.locator(`${triggerSelect("mode")}:visible`).waitFor({ timeout: scaled(10000) });
            await chooseUntilHeld("mode", mode, mask);
        }
        await triggerShows(page, source, mode);
    }
    for (const [mask, source, mode] of reports) {
        await control(servers, `node /${device}/demods/1/trigger ${mask}`);
        await triggerShows(page, source, mode);
    }
}

export const tests = [
    ...families.map((family) => ({
        name: `on ${family.name} the lock-in, input and aux output controls reach the instrument in its units`,
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated(family.instrumentType, async (servers) => {
                await openDevicePage(page, servers, family.tabs);
                await changeEverything(page, servers, family);
                await secondSessionReads(page, servers, family);
            });
        },
    })),
    // Per family: a unit that takes demodulator 1, the controls its lock kind owns and those it leaves.
    ...[
        { family: "JXR", instrumentType: "JXRLI:PID", take: ["plls/0/demodselect 0", "plls/0/enable 1"],
          release: ["plls/0/enable 0"], locked: ["order", "timeconstant", "oscselect"], localLocked: ["tcbw"],
          free: ["harmonic", "phaseshift"] },
        // A PID writing demodulator 1's phase owns the phase alone.
        { family: "KX2", instrumentType: "KX2LI:PID", take: ["pids/0/output 3", "pids/0/outputchannel 0", "pids/0/enable 1"],
          release: ["pids/0/enable 0"], locked: ["phaseshift"], localLocked: [], free: ["order", "harmonic"] },
        { family: "RQ", instrumentType: "RQLI:PID", take: ["pids/0/output 3", "pids/0/outputchannel 0", "pids/0/mode 1"],
          release: ["pids/0/mode 0"], locked: ["phaseshift"], localLocked: [], free: ["order", "harmonic"],
          tabs: factoryTabs.length - 1 },
    ].map((c) => ({
        name: `on ${c.family} a unit that takes demodulator 1 greys out the controls it owns, and they come back when it lets go`,
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated(c.instrumentType, async (servers) => {
                await openDevicePage(page, servers, c.tabs);
                await showTab(page, "Lock-in");
                await showGroup(page, "phase");
                const control1 = (what) => `[data-qopath="/${device}/demods/0/${what}"]`;
                const local1 = (what) => `[data-qopath="/local/demods/0/${what}"]`;
                const owned = [...c.locked.map(control1), ...c.localLocked.map(local1)];
                await page.waitForFunction((s) => document.querySelector(s) !== null, control1("order"));
                for (const selector of owned) {
                    assert.equal(await isLocked(page, selector), false, selector);
                }
                for (const command of c.take) {
                    await control(servers, `node /${device}/${command}`);
                }
                for (const selector of owned) {
                    await lockedBecomes(page, selector, true);
                }
                for (const what of c.free) {
                    assert.equal(await isLocked(page, control1(what)), false, what);
                }
                for (const command of c.release) {
                    await control(servers, `node /${device}/${command}`);
                }
                for (const selector of owned) {
                    await lockedBecomes(page, selector, false);
                }
            });
        },
    })),
    {
        name: "an aux output set to a demodulator's R, X or theta outputs that value times the scale plus the offsets",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Aux Out");
                const aux = (what) => `[data-qopath="/${device}/auxouts/0/${what}"]`;
                // A manual output has no scale: a signal first.
                await choose(page, `select${aux("outputselect")}`, "2");
                await simulatorNear(servers, "auxouts/0/outputselect", 2, 0);
                await lockedBecomes(page, `input${aux("scale")}`, false);
                await enter(page, `input${aux("scale")}`, "2");
                await enter(page, `input${aux("offset")}`, "0.1");
                await enter(page, `input${aux("preoffset")}`, "0.05");
                await simulatorNear(servers, "auxouts/0/preoffset", 0.05, 1e-12);
                // Demodulator 1 hears the 0.5 V drive at the resonance: R = X = 0.5 / sqrt(2), theta 0.
                const r = 0.5 / Math.SQRT2;
                for (const [signal, value] of [["2", r], ["0", r], ["3", 0]]) {
                    await choose(page, `select${aux("outputselect")}`, signal);
                    await page.locator(`select${aux("demodselect")}:visible`).waitFor({ timeout: scaled(10000) });
                    await choose(page, `select${aux("demodselect")}`, "0");
                    const expected = (value + 0.05) * 2 + 0.1;
                    await simulatorNear(servers, "auxouts/0/value", expected, 1e-6);
                    await shownNear(page, `span${aux("value")}`, expected, 1e-6);
                    // Volts out per volt or degree of the signal.
                    await page.waitForFunction(([s, u]) => [...document.querySelectorAll(s)]
                        .some((e) => e.offsetParent !== null && e.textContent.trim() === u),
                                               ['span[data-qopath="/local/auxouts/0/scaleunit"]',
                                                signal === "3" ? "V/deg" : "V/V"], { timeout: scaled(10000) });
                }
            });
        },
    },
    {
        name: "the Lock-in tab's trigger source and mode write the instrument's trigger mask and show every mask it reports",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI", async (servers) => {
                await openDevicePage(page, servers);
                // Input 1 is the mask's bits 0x33, input 2 the same edges times 4; a trigger input chosen
                // while continuous starts on the rising edge.
                await triggerMasksBothWays(page, servers, [
                    ["1", "1", 1], ["1", "2", 2], ["1", "3", 3], ["1", "4", 32], ["1", "5", 16],
                    ["4", "1", 4], ["4", "2", 8], ["4", "3", 12], ["4", "4", 128], ["4", "5", 64],
                    ["5", "1", 5], ["5", "5", 80], ["0", null, 0], ["4", "1", 4],
                ], [
                    [8, "4", "2"], [160, "5", "4"], [0x60, "5", "6"], [2, "1", "2"], [0, "0", null],
                ]);
            });
        },
    },
    {
        name: "on an instrument with an AWG the Lock-in tab offers the AWG triggers with their edge and level",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRAWG", async (servers) => {
                await openDevicePage(page, servers);
                await triggerMasksBothWays(page, servers, [
                    ["21", "1", 2 ** 21], ["21", "4", 2 ** 25], ["1", "1", 1],
                ], [
                    // Two AWG triggers at once: no source stands for them.
                    [2 ** 24, "20", "4"], [2 ** 23, "23", "1"], [2 ** 20 + 2 ** 21, "-1", null],
                ]);
            });
        },
    },
    {
        name: "auto phase on a demodulator that no figure shows brings its phase to 0",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Lock-in");
                await showGroup(page, "phase");
                // Aux output 1 carries demodulator 2's phase, 0.1 V per degree within its 10 V limits: the
                // simulator's own reading of it.
                for (const [node, value] of [["demods/1/phaseshift", 40], ["auxouts/0/outputselect", 3],
                                             ["auxouts/0/demodselect", 1], ["auxouts/0/scale", 0.1]]) {
                    await control(servers, `node /${device}/${node} ${value}`);
                }
                // The simulator's drive reaches the demodulator in phase: the shift alone turns it.
                const before = 10 * await simulatorNear(servers, "auxouts/0/value", -4, 0.05);
                // The user presses auto once the tab shows the shift the other client wrote.
                await shownNear(page, `input[data-qopath="/${device}/demods/1/phaseshift"]`, 40, 1e-9);
                await page.locator(`button[data-qopath="/local/phase/1/auto"]:visible`).click();
                await simulatorNear(servers, "auxouts/0/value", 0, 0.01);
                const shift = Number(await control(servers, `value /${device}/demods/1/phaseshift`));
                assert.ok(Math.abs(shift - 40 - before) < 0.6, `the shift ${shift} took the phase ${before}`);
            });
        },
    },
    {
        name: "an input range below the signal lights the overload, and auto range clears it",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Inputs");
                await choose(page, `select[data-qopath="/${device}/sigins/0/range"]`, "0.01");
                await simulatorNear(servers, "sigins/0/range", 0.01, 1e-12);
                // 1: the input overloads now; 2: it did since the last look; 0: never.
                const light = `span[data-qopath="/local/sigins/0/overflowled"]`;
                const lightShows = (values) => page.waitForFunction(([s, v]) => [...document.querySelectorAll(s)]
                    .some((e) => e.offsetParent !== null && v.includes(e.getAttribute("data-qolast"))),
                                                                    [light, values], { timeout: scaled(20000) });
                await lightShows(["1"]);
                await page.locator(`button[data-qopath="/local/sigins/0/auto"]:visible`).first().click();
                const deadline = Date.now() + scaled(20000);
                while (Number(await control(servers, `value /${device}/sigins/0/range`)) <= 0.01) {
                    assert.ok(Date.now() < deadline, "auto range takes a range above the signal");
                    await new Promise((resolve) => setTimeout(resolve, 100));
                }
                await lightShows(["0", "2"]);
            });
        },
    },
];
