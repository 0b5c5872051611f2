// The modulation, graphical lock-in, arithmetic unit and KX2 amplifier tabs, opened from the side bar as a
// user would, against a simulator of their own: what the page shows is what the simulator's model
// predicts, and what the user enters reaches the simulator.
import assert from "node:assert/strict";

import { scaled, showTab } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { control, isLocked, shownNear, simulatorNear, withSimulated } from "./instrumenttabs.test.mjs";
import { addTabFromSideBar } from "./numerical.test.mjs";

const ownServersTimeoutMs = 150000;
const node = (relative) => `/${device}/${relative}`;

// The side bar's tab dropped before the Plotter tab (or the one named), then shown.
export async function openFromSideBar(page, template, label, before = "Plotter") {
    await addTabFromSideBar(page, template, page.locator("li.tabselect", { hasText: before }),
                            page.locator("li.tabselect", { hasText: label }), 8000);
    await showTab(page, label);
}

// The number a visible element bound to the path shows.
function shownValue(page, path) {
    return page.evaluate((p) => {
        const element = [...document.querySelectorAll(`[data-qopath="${p}"]`)].find((e) => e.offsetParent !== null);
        return element ? Number(element.getAttribute("data-qolast")) : NaN;
    }, path);
}

// Auxiliary output 1 set to R of the demodulator: the value the Aux Out tab shows once it agrees with the
// simulator's own reading.
async function demodRByAuxOut(page, servers, demod) {
    await choose(page, `select[data-qopath="${node("auxouts/0/outputselect")}"]`, "2");
    await simulatorNear(servers, "auxouts/0/outputselect", 2, 0);
    // The channel select shows once the tab offered the demodulators.
    await page.locator(`select[data-qopath="${node("auxouts/0/demodselect")}"]:visible`)
        .waitFor({ timeout: scaled(10000) });
    await choose(page, `select[data-qopath="${node("auxouts/0/demodselect")}"]`, String(demod));
    await simulatorNear(servers, "auxouts/0/demodselect", demod, 0);
    // The simulator sets its outputs every 100 ms: let it take the new channel.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const deadline = Date.now() + scaled(20000);
    for (;;) {
        const held = Number(await control(servers, `value ${node("auxouts/0/value")}`));
        const shown = await shownValue(page, node("auxouts/0/value"));
        if (held > 0 && Math.abs(shown - held) <= held * 1e-9) {
            return shown;
        }
        assert.ok(Date.now() < deadline, `aux output 1 shows ${shown}, the simulator holds ${held}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

// Carrier and both sidebands as the user reads them through the auxiliary output.
async function channelAmplitudes(page, servers) {
    await showTab(page, "Aux Out");
    const amplitudes = [];
    for (const demod of [0, 1, 2]) {
        amplitudes.push(await demodRByAuxOut(page, servers, demod));
    }
    return amplitudes;
}

// Bessel function of the first kind, integer order, by its integral.
function besselJ(order, x) {
    const steps = 2000;
    let sum = 0;
    for (let i = 0; i < steps; ++i) {
        const t = Math.PI * (i + 0.5) / steps;
        sum += Math.cos(order * t - x * Math.sin(t));
    }
    return sum / steps;
}

function assertRatio(amplitudes, expected, what) {
    const ratios = amplitudes.map((a) => a / amplitudes[0]);
    expected.forEach((e, i) => assert.ok(Math.abs(ratios[i] - e) <= 0.01 * e,
                                         `${what}: ratios ${ratios.join(" : ")}, expected ${expected.join(" : ")}`));
}

// Whether an element whose id ends so is on the visible page and not hidden.
function blockShown(page, idEnd) {
    return page.evaluate((end) => [...document.querySelectorAll(`[id$="${end}"]`)]
        .some((e) => e.offsetParent !== null && !e.closest("[hidden]")), idEnd);
}
function blockPresent(page, idEnd) {
    return page.evaluate((end) => document.querySelector(`[id$="${end}"]`) !== null, idEnd);
}

// The graphical lock-in's column widths and their total, once the total is the one expected.
async function columnWidths(page, total) {
    await page.waitForFunction((t) => [...document.querySelectorAll("span.qo-gl-total")]
        .some((e) => e.offsetParent !== null && Number(e.getAttribute("data-qolast")) === t), total,
                               { timeout: scaled(10000) });
    return page.evaluate(() => {
        const block = [...document.querySelectorAll(".qo-glockin")].find((e) => e.offsetParent !== null);
        return [...block.querySelectorAll("span.qo-colwidth")].map((e) => Number(e.getAttribute("data-qolast")));
    });
}

// Per family and option set: which blocks the diagram of demodulator 1 has, and its columns' totals
// expanded, with the output side collapsed and with both sides collapsed.
const graphFamilies = [
    { instrumentType: "KX2LI", present: ["kx2extref", "sigout0add", "outputs"], absent: ["mods", "refsame", "sigout0diff"],
      totals: [1258, 1143, 940] },
    { instrumentType: "JXRLI", present: ["outputs"], absent: ["mods", "kx2extref", "sigout0add", "refsame", "sigout0diff"],
      totals: [1265, 1115, 940] },
    { instrumentType: "JXRLI:MOD", present: ["outputs", "mods"], absent: ["kx2extref", "sigout0add", "refsame"],
      totals: [1265, 1115, 940] },
    // RQ's outputs are differential and its reference input is its own block; it has no Outputs tab. All its
    // tabs are awaited: one that loads after the drop would be shown instead of the dropped one.
    { instrumentType: "RQLI", present: ["sigout0add", "sigout0diff", "refsame", "refdifferent"], absent: ["mods", "outputs"],
      totals: [1460, 1195, 940], tabs: factoryTabs.length - 1,
      // Of each group the one that fits the instrument's state shows.
      oneShown: [["refsame", "refdifferent"], ["extrefin0", "extrefin1"], ["extrefoff", "extrefon"]] },
    // The impedance analyser has no reference input to show.
    { instrumentType: "RQLI:IA", present: ["sigout0add", "sigout0diff"],
      absent: ["mods", "outputs", "refsame", "refdifferent", "extrefin0", "extrefoff"],
      totals: [1460, 1195, 940], tabs: factoryTabs.length - 1 },
];

const mod = (what) => `[data-qopath$="/mods/0/${what}"]`;

export const tests = [
    {
        name: "AM with index 0.5 and FM with index 1 give carrier and sidebands in the ratios the modulation predicts",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("KX2LI:MOD", async (servers) => {
                await openDevicePage(page, servers);
                await openFromSideBar(page, "tab-mod.html", "Modulation");
                // The modulation frequency is sideband 1's oscillator (oscillator 2): 100 Hz.
                await enter(page, `input${mod("sideband0freq")}`, "100");
                await simulatorNear(servers, "oscs/1/freq", 100, 1e-9);
                // Opening the tab wrote no frequency of its own to the carrier's oscillator.
                assert.equal(Number(await control(servers, `value ${node("oscs/0/freq")}`)), 100000);
                // AM: a modulation of 0.25 V on a carrier of 0.5 V is the index 0.5.
                await choose(page, `select${mod("mode")}`, "0");
                await enter(page, `input${mod("carrier/amplitude")}`, "0.5");
                await enter(page, `input${mod("sidebands/0/amplitude")}`, "0.25");
                await simulatorNear(servers, "mods/0/sidebands/0/amplitude", 0.25, 1e-12);
                await choose(page, `select${mod("enable")}`, "1");
                await simulatorNear(servers, "mods/0/enable", 1, 0);
                // The demodulators that follow the unit work at the carrier and at either sideband.
                await shownNear(page, `span${mod("carrierdemodfreq")}`, 100000, 1e-6);
                await shownNear(page, `span${mod("sideband0demodfreq")}`, 99900, 1e-6);
                await shownNear(page, `span${mod("sideband1demodfreq")}`, 100100, 1e-6);
                assert.equal(await page.locator(`span${mod("sideband0label")}`).first().getAttribute("data-qolast"),
                             "Modulation");
                assertRatio(await channelAmplitudes(page, servers), [1, 0.25, 0.25], "AM, index 0.5");

                await showTab(page, "Modulation");
                await choose(page, `select${mod("mode")}`, "1");
                await simulatorNear(servers, "mods/0/mode", 1, 0);
                await page.locator(`input${mod("index")}:visible`).waitFor({ timeout: scaled(10000) });
                assert.equal(await page.locator(`span${mod("sideband0label")}`).first().getAttribute("data-qolast"),
                             "Index");
                await enter(page, `input${mod("index")}`, "1");
                await simulatorNear(servers, "mods/0/index", 1, 1e-12);
                const j0 = besselJ(0, 1);
                const j1 = besselJ(1, 1);
                assertRatio(await channelAmplitudes(page, servers), [1, j1 / j0, j1 / j0], "FM, index 1");
            });
        },
    },
    ...graphFamilies.map((family) => ({
        name: `the graphical lock-in on ${family.instrumentType} shows its family's blocks, lays its columns out to the family's totals and sets the oscillator`,
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated(family.instrumentType, async (servers) => {
                await openDevicePage(page, servers, family.tabs);
                await openFromSideBar(page, "tab-glockin.html", "Graphical Lock-in");
                for (const block of family.present) {
                    assert.ok(await blockPresent(page, `gl0${block}`), `${block} is part of the diagram`);
                }
                for (const block of family.absent) {
                    assert.ok(!(await blockPresent(page, `gl0${block}`)), `${block} is not part of the diagram`);
                }
                const oneOfEachShows = async (layoutName) => {
                    for (const group of family.oneShown ?? []) {
                        const shown = [];
                        for (const block of group) {
                            if (await blockShown(page, `gl0${block}`)) {
                                shown.push(block);
                            }
                        }
                        assert.equal(shown.length, 1,
                                     `${layoutName}: one of ${group.join(", ")} shows, not ${shown.join(", ") || "none"}`);
                    }
                };
                await oneOfEachShows("automatic");
                const layout = `select[data-qopath="/local/glockin/mode"]`;
                await choose(page, layout, "1");
                const full = await columnWidths(page, family.totals[0]);
                assert.equal(full.reduce((a, b) => a + b, 0), family.totals[0]);
                assert.ok(await blockShown(page, "gl0refdiagram"), "the expanded reference is a diagram");
                assert.ok(!(await blockShown(page, "gl0refbox")));
                await oneOfEachShows("expanded");
                await choose(page, layout, "2");
                const compact = await columnWidths(page, family.totals[2]);
                assert.equal(compact.reduce((a, b) => a + b, 0), family.totals[2]);
                assert.ok(await blockShown(page, "gl0refbox"), "the collapsed reference is a box");
                await oneOfEachShows("collapsed");
                // Automatic: a page too narrow for all folds the output side first.
                assert.equal(family.totals[1] - family.totals[2] > 0, true);

                await choose(page, layout, "1");
                await columnWidths(page, family.totals[0]);
                await enter(page, `input[data-qopath$="/0/oscfreq"]`, "12345");
                await simulatorNear(servers, "oscs/0/freq", 12345, 1e-9);
            });
        },
    })),
    {
        name: "an arithmetic unit's result is the operation on the simulator's operands, with the sign of its mode",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI", async (servers) => {
                // Demodulator 1 reads the drive at 30 degrees: X and Y both count.
                await control(servers, `node ${node("demods/0/phaseshift")} 30`);
                await openDevicePage(page, servers);
                // The operands as the simulator holds them, through an auxiliary output.
                await control(servers, `node ${node("auxouts/3/outputselect")} 0`);
                await new Promise((resolve) => setTimeout(resolve, 300));
                const x = Number(await control(servers, `value ${node("auxouts/3/value")}`));
                await control(servers, `node ${node("auxouts/3/outputselect")} 1`);
                await new Promise((resolve) => setTimeout(resolve, 300));
                const y = Number(await control(servers, `value ${node("auxouts/3/value")}`));
                assert.ok(Math.abs(x) > 0.1 && Math.abs(y) > 0.1, `X ${x}, Y ${y}`);

                await openFromSideBar(page, "tab-aucart.html", "Arithmetic");
                const au = (what) => `[data-qopath="/${device}/aucarts/0/${what}"]`;
                await choose(page, `select${au("ops/1/value")}`, "1");
                await simulatorNear(servers, "aucarts/0/ops/1/value", 1, 0);
                const sign = `span[data-qopath="/local/aucarts/0/opsign"]`;
                const divide = `[data-qopath="/local/aucarts/0/divideline"]`;
                for (const [mode, expected, shownSign, line] of [["2", x * y, "\u00d7", false], ["1", x / y, "", true],
                                                                 ["0", x + y, "+", false]]) {
                    await choose(page, `select${au("mode")}`, mode);
                    await simulatorNear(servers, "aucarts/0/mode", Number(mode), 0);
                    await shownNear(page, `span${au("value")}`, expected, Math.abs(expected) * 1e-9);
                    await page.waitForFunction(([s, t]) => [...document.querySelectorAll(s)]
                        .some((e) => e.offsetParent !== null && e.textContent === t), [sign, shownSign],
                                               { timeout: scaled(10000) });
                    assert.equal(await blockShown(page, "au0divide"), line);
                }
                // X + Y of a voltage input is a voltage: the result shows it after its number.
                await page.waitForFunction((s) => [...document.querySelectorAll(s)]
                    .some((e) => e.offsetParent !== null && /^-?[0-9.e+-]+\u2009[pnu\u00b5\u03bcmk]?V$/.test(e.textContent)),
                                           `span${au("value")}`, { timeout: scaled(10000) });
                // The operand's channel select offers the demodulators.
                assert.equal(await page.locator(`select${au("ops/0/demodselect")}:visible option`).count(), 8);
                assert.equal(await isLocked(page, `select${au("mode")}`), false);
            });
        },
    },
    {
        name: "the KX2 amplifier tab shows its controls or the hint by what the instrument reports of the amplifier on each port",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("KX2LI", async (servers) => {
                await openDevicePage(page, servers);
                await openFromSideBar(page, "tab-kx2ta.html", "TA Amplifier");
                // Hidden as the server marks it.
                const becomes = (end, state) => page.waitForFunction(([e, h]) => {
                    const found = [...document.querySelectorAll(`[id$="${e}"]`)];
                    return found.length > 0 && found.every((x) => x.hasAttribute("hidden") === h);
                }, [end, state], { timeout: scaled(10000) });
                // The simulator reports an amplifier on port 1.
                await page.waitForFunction((end) => [...document.querySelectorAll(`[id$="${end}"]`)]
                    .some((e) => e.offsetParent !== null), "ta0content", { timeout: scaled(10000) });
                await becomes("ta0missing", true);
                await control(servers, `node ${node("zctrls/0/tamp/available")} 0`);
                await becomes("ta0content", true);
                await becomes("ta0missing", false);
                // The hint says why the controls are gone.
                assert.equal(await page.evaluate(() => [...document.querySelectorAll(`[id$="ta0missing"]`)]
                    .find((e) => e.offsetParent !== null)?.textContent.trim()), "No transimpedance amplifier is connected.");
                await control(servers, `node ${node("zctrls/0/tamp/available")} 1`);
                await becomes("ta0content", false);
                await becomes("ta0missing", true);
                // The tab's second page is port 2's.
                assert.equal(await page.locator(`[id$="ta1currentgain"]`).getAttribute("data-qopath"),
                             `/${device}/zctrls/1/tamp/0/currentgain`);
            });
        },
    },
];
