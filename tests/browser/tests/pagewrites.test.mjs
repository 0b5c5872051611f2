// The page writes an instrument node only when the user changes its control: values another client writes
// (through the simulator's control port) are shown and stay on the instrument, fields that were entered
// without a change follow the instrument again, and selects offer what the instrument has.
import assert from "node:assert/strict";

import { scaled, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { showGroup } from "./columns.test.mjs";
import { choose } from "./devicestate.test.mjs";
import { control, shownNear, simulatorNear, triggerSelect, triggerShows, withSimulated } from "./instrumenttabs.test.mjs";
import { openFromSideBar } from "./modulationtabs.test.mjs";

const ownServersTimeoutMs = 150000;
const node = (relative) => `/${device}/${relative}`;
const visible = (selector) => `${selector}:visible`;

// The session polls the data server several times a second: this many passes would have written an echo.
const echoWaitMs = 1500;

// What the Lock-in tab's trigger source select of demodulator 2 shows: its value and label.
function triggerSourceShown(page) {
    return page.evaluate((selector) => {
        const source = [...document.querySelectorAll(selector)].find((e) => e.offsetParent !== null);
        return { source: source?.value, label: source?.selectedOptions[0]?.textContent };
    }, triggerSelect("source"));
}

// The options a visible select offers, as value and label.
function offered(page, selector) {
    return page.evaluate((s) => {
        const select = [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null);
        return select ? [...select.options].map((o) => [o.value, o.textContent.trim()]) : null;
    }, selector);
}

async function offersOscillators(page, selector, count) {
    const expected = Array.from({ length: count }, (_, i) => [String(i), `Osc ${i + 1}`]);
    await page.waitForFunction(([s, n]) => [...document.querySelectorAll(s)]
        .some((e) => e.offsetParent !== null && e.options.length === n), [selector, count], { timeout: scaled(10000) });
    assert.deepEqual(await offered(page, selector), expected, selector);
}

async function selectShows(page, selector, value, label) {
    await page.waitForFunction(([s, v, l]) => [...document.querySelectorAll(s)]
        .some((e) => e.offsetParent !== null && e.value === v && e.selectedOptions[0]?.textContent.trim() === l),
    [selector, value, label], { timeout: scaled(10000) });
}

export const tests = [
    {
        name: "trigger masks another client writes that the selects cannot express stay on the instrument and show as Other",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRAWG", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Lock-in");
                await showGroup(page, "trig");
                // Several AWG bits or AWG and input bits: no source stands for them. Edges that differ between
                // the inputs: the source shows, the mode is "Other".
                for (const [mask, source, mode] of [
                    [0x300000, "-1", null], [0x100001, "-1", null], [0x9000000, "-1", null], [0x800033, "-1", null],
                    [0x60, "5", "6"], [0x21, "1", "6"], [0xFF, "5", "6"],
                ]) {
                    await control(servers, `node ${node("demods/1/trigger")} ${mask}`);
                    await triggerShows(page, source, mode);
                    await new Promise((resolve) => setTimeout(resolve, echoWaitMs));
                    assert.equal(Number(await control(servers, `value ${node("demods/1/trigger")}`)), mask,
                                 `mask 0x${mask.toString(16)} stays while the page shows it`);
                    const shown = await triggerSourceShown(page);
                    assert.equal(shown.source, source);
                    if (source === "-1") {
                        assert.equal(shown.label, "Other");
                    }
                }
            });
        },
    },
    {
        name: "a trigger source chosen while the page shows Other is written",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRAWG", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Lock-in");
                await showGroup(page, "trig");
                // From a mode shown as "Other" a trigger input starts on the rising edge.
                for (const [mask, shownSource, shownMode, chosen, written, mode] of [
                    [0x60, "5", "6", "1", 1, "1"],
                    [0x21, "1", "6", "4", 4, "1"],
                    [0xFF, "5", "6", "0", 0, null],
                    [0x300000, "-1", null, "21", 2 ** 21, "1"],
                    [0x800033, "-1", null, "0", 0, null],
                ]) {
                    await control(servers, `node ${node("demods/1/trigger")} ${mask}`);
                    await triggerShows(page, shownSource, shownMode);
                    await choose(page, triggerSelect("source"), chosen);
                    await simulatorNear(servers, "demods/1/trigger", written, 0);
                    await triggerShows(page, chosen, mode);
                }
                // A mode chosen for a source shown with the mode "Other".
                await control(servers, `node ${node("demods/1/trigger")} ${0x60}`);
                await triggerShows(page, "5", "6");
                await choose(page, triggerSelect("mode"), "5");
                await simulatorNear(servers, "demods/1/trigger", 80, 0);
            });
        },
    },
    {
        name: "on a JXR whose demodulators choose their oscillator, the oscillator selects of the Lock-in, Modulation, Graphical Lock-in and Boxcar tabs offer and follow all four oscillators",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI:RQ,MOD,BOX", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Lock-in");
                const lockin = `select[data-qopath="${node("demods/1/oscselect")}"]`;
                await offersOscillators(page, lockin, 4);
                await control(servers, `node ${node("demods/1/oscselect")} 3`);
                await selectShows(page, lockin, "3", "Osc 4");
                await choose(page, lockin, "2");
                await simulatorNear(servers, "demods/1/oscselect", 2, 0);

                await openFromSideBar(page, "tab-mod.html", "Modulation");
                const carrier = `select[data-qopath="${node("mods/0/carrier/oscselect")}"]`;
                await offersOscillators(page, carrier, 4);
                await control(servers, `node ${node("mods/0/carrier/oscselect")} 3`);
                await selectShows(page, carrier, "3", "Osc 4");
                await choose(page, carrier, "2");
                await simulatorNear(servers, "mods/0/carrier/oscselect", 2, 0);

                await openFromSideBar(page, "tab-glockin.html", "Graphical Lock-in");
                const diagram = `select[data-qopath="${node("demods/0/oscselect")}"]`;
                await offersOscillators(page, diagram, 4);
                await control(servers, `node ${node("demods/0/oscselect")} 3`);
                await selectShows(page, diagram, "3", "Osc 4");

                // The boxcar and its input PWA name their oscillator as the other tabs do, counted from 1.
                await openFromSideBar(page, "tab-box.html", "Boxcar");
                for (const unit of ["boxcars/0/oscselect", "inputpwas/0/oscselect"]) {
                    const boxcar = `select[data-qopath="${node(unit)}"]`;
                    await offersOscillators(page, boxcar, 4);
                    await control(servers, `node ${node(unit)} 3`);
                    await selectShows(page, boxcar, "3", "Osc 4");
                    await choose(page, boxcar, "1");
                    await simulatorNear(servers, unit, 1, 0);
                }
            });
        },
    },
    {
        name: "on a JXR with PIDs the aux output offers PID Out, then the PIDs as channels; a channel or input range no option stands for shows as Other",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI:PID", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Aux Out");
                const channel = `select[data-qopath="${node("auxouts/0/demodselect")}"]`;
                for (const [signal, units] of [["2", 8], ["4", 4]]) {
                    await choose(page, `select[data-qopath="${node("auxouts/0/outputselect")}"]`, signal);
                    await simulatorNear(servers, "auxouts/0/outputselect", Number(signal), 0);
                    await page.waitForFunction(([s, n]) => [...document.querySelectorAll(s)]
                        .some((e) => e.offsetParent !== null && e.options.length === n), [channel, units],
                                               { timeout: scaled(10000) });
                }
                // A channel the PIDs do not reach, set by another client: shown as "Other", left as it is.
                await control(servers, `node ${node("auxouts/0/demodselect")} 6`);
                await selectShows(page, channel, "6", "Other");
                await new Promise((resolve) => setTimeout(resolve, echoWaitMs));
                assert.equal(Number(await control(servers, `value ${node("auxouts/0/demodselect")}`)), 6);

                // A select of fixed options: an input range between them.
                await showTab(page, "Inputs");
                const range = `select[data-qopath="${node("sigins/0/range")}"]`;
                await control(servers, `node ${node("sigins/0/range")} 0.3`);
                await page.waitForFunction((s) => [...document.querySelectorAll(s)].some((e) => e.offsetParent !== null &&
                    Number(e.value) === 0.3 && e.selectedOptions[0]?.textContent === "Other"), range,
                                           { timeout: scaled(10000) });
                await new Promise((resolve) => setTimeout(resolve, echoWaitMs));
                assert.equal(Number(await control(servers, `value ${node("sigins/0/range")}`)), 0.3);
            });
        },
    },
    {
        name: "a field entered with the value it shows, by Enter or by leaving it, follows the next value another client writes",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withSimulated("JXRLI", async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Lock-in");
                await showGroup(page, "phase");
                const harmonic = `input[data-qopath="${node("demods/0/harmonic")}"]`;
                const phase = `input[data-qopath="${node("demods/0/phaseshift")}"]`;
                await control(servers, `node ${node("demods/0/harmonic")} 2`);
                await control(servers, `node ${node("demods/0/phaseshift")} 30`);
                await shownNear(page, harmonic, 2, 0);
                await shownNear(page, phase, 30, 1e-9);

                // Retyped and entered: no change goes out, and the field stays the instrument's.
                const harmonicField = page.locator(visible(harmonic)).first();
                await harmonicField.click();
                await page.keyboard.press("Control+A");
                await page.keyboard.type("2");
                await page.keyboard.press("Enter");
                await control(servers, `node ${node("demods/0/harmonic")} 4`);
                await page.waitForFunction((s) => [...document.querySelectorAll(s)]
                    .some((e) => e.offsetParent !== null && Number.parseFloat(e.value) === 4), harmonic, { timeout: scaled(10000) });

                // Retyped and left.
                const phaseField = page.locator(visible(phase)).first();
                await phaseField.click();
                await page.keyboard.press("Control+A");
                await page.keyboard.type("30");
                await harmonicField.click();
                await control(servers, `node ${node("demods/0/phaseshift")} 12.5`);
                await page.waitForFunction((s) => [...document.querySelectorAll(s)]
                    .some((e) => e.offsetParent !== null && Number.parseFloat(e.value) === 12.5), phase,
                                           { timeout: scaled(10000) });
                // Neither was written by the page.
                assert.equal(Number(await control(servers, `value ${node("demods/0/harmonic")}`)), 4);
                assert.equal(Number(await control(servers, `value ${node("demods/0/phaseshift")}`)), 12.5);
            });
        },
    },
];
