// Values whose unit follows the signal the user chose, on each family's instrument: a PID's gains, setpoint,
// centre and limits, and the scope's trigger level and channel limits show their number with SI prefix and
// the unit of the chosen signal after a thin space. Choosing another signal changes the unit on the page and
// leaves the value on the instrument as it was: the page writes no node the user did not change.
import assert from "node:assert/strict";
import path from "node:path";

import { scaled, showTab } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { control, withSimulated } from "./instrumenttabs.test.mjs";
import { openFromSideBar } from "./modulationtabs.test.mjs";

const ownServersTimeoutMs = 180000;
const node = (relative) => `/${device}/${relative}`;
// More digits than a field shows: a write of the shown text would lose them.
const precise = { setpoint: 0.123456789, p: 1.23456789, center: 0.0456789123, limitupper: 0.87654321,
                  triglevel: 0.0123456789 };

const families = [
    { name: "KX2", instrumentType: "KX2LI:PID", scope: false },
    { name: "JXR", instrumentType: "JXRLI:PID", scope: true, pll: true, otherSource: { select: "4", unit: "V" } },
    // The RQ's second scope source is its current input.
    { name: "RQ", instrumentType: "RQLI:PID", scope: true, otherSource: { select: "1", unit: "A" },
      tabs: factoryTabs.length - 1 },
];

// The escaped pattern of a shown value: a number, a thin space, an SI prefix or none, then the unit.
const escaped = (unit) => unit.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
const quantity = (unit) => `^-?[0-9.]+(e[-+]?[0-9]+)?\u2009[pnu\u00b5\u03bcmkMG]?${escaped(unit)}$`;

// Waits until the visible field (or readout) bound to the path shows a number in the unit, and one that
// `value` matches where it is given; returns the text.
async function showsIn(page, selector, unit, value = /./) {
    return page.waitForFunction(([s, pattern, valuePattern]) => {
        const element = [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null);
        const text = element ? ("value" in element && element.localName !== "span" ? element.value : element.textContent) : null;
        return text !== null && new RegExp(pattern).test(text) && new RegExp(valuePattern).test(text) ? text : null;
    }, [selector, quantity(unit), value.source], { timeout: scaled(15000) }).then((handle) => handle.jsonValue())
        .catch(async (error) => {
            const shown = await page.evaluate((s) => [...document.querySelectorAll(s)]
                .filter((e) => e.offsetParent !== null).map((e) => e.value ?? e.textContent), selector);
            const wanted = value.source === "." ? "" : ` that ${value} matches`;
            throw new Error(`${selector} shows ${JSON.stringify(shown)}, not a value in ${unit}${wanted}\n${error.message}`);
        });
}

// The laptop screens the page is looked at on.
const screens = [{ width: 1280, height: 900 }, { width: 1366, height: 768 }];

// At each screen size: a screenshot, and no visible field of the selectors cuts its text.
async function lookAtEachScreen(page, artifactDir, name, selectors) {
    for (const screen of screens) {
        await page.setViewportSize(screen);
        // The layout answers the new size on the next frames.
        await page.waitForTimeout(500);
        await page.screenshot({ path: path.join(artifactDir, `signalunits-${name}-${screen.width}x${screen.height}.png`) });
        const cut = await page.evaluate((list) => list.flatMap((s) => [...document.querySelectorAll(s)]
            .filter((e) => e.offsetParent !== null && e.scrollWidth > e.clientWidth)
            .map((e) => `${e.id}: "${e.value ?? e.textContent}" needs ${e.scrollWidth} px of ${e.clientWidth}`)), selectors);
        assert.deepEqual(cut, [], `${name} at ${screen.width}x${screen.height}`);
    }
}

async function instrumentHolds(servers, relative, expected) {
    assert.equal(Number(await control(servers, `value ${node(relative)}`)), expected, `${relative} on the instrument`);
}

const pidField = (suffix) => `input[id$="pid0${suffix}"]`;
// Each PID unit as its input and output make it: input 0 a demodulator's X in volts, 3 its phase; output 0
// the signal output's amplitude in volts, 2 the oscillator's frequency.
const pidSignals = [
    { input: "0", output: "0", in: "V", out: "V" },
    { input: "0", output: "2", in: "V", out: "Hz" },
    { input: "3", output: "2", in: "deg", out: "Hz" },
];

async function pidUnitsFollowTheSignals(page, servers, family, artifactDir) {
    for (const [name, value] of Object.entries(precise).filter(([n]) => n !== "triglevel")) {
        await control(servers, `node ${node(`pids/0/${name}`)} ${value}`);
    }
    await openFromSideBar(page, "tab-pid.html", "PID");
    // A tab just opened shows its fields before the instrument's values have come: the gain's first.
    await page.waitForFunction((s) => [...document.querySelectorAll(s)].some((e) => e.offsetParent !== null &&
        e.value.startsWith("1.23457\u2009")), pidField("p"), { timeout: scaled(15000) });
    for (const signals of pidSignals) {
        await choose(page, `select[id$="pid0input"]`, signals.input);
        await choose(page, `select[id$="pid0output"]`, signals.output);
        const gain = `${signals.out}/${signals.in}`;
        const shown = {
            p: await showsIn(page, pidField("p"), gain),
            i: await showsIn(page, pidField("i"), `${signals.out}/(${signals.in}\u2009s)`),
            d: await showsIn(page, pidField("d"), `${signals.out}\u2009s/${signals.in}`),
            setpoint: await showsIn(page, pidField("setpoint"), signals.in),
            center: await showsIn(page, pidField("center"), signals.out),
            upper: await showsIn(page, pidField("upper"), signals.out),
            advisorP: await showsIn(page, pidField("advp"), gain),
            // The plant the advisor models turns the PID's output into its input.
            plant: await showsIn(page, pidField("dutgain"), `${signals.in}/${signals.out}`),
        };
        // The number stays: only its unit follows the signals.
        assert.match(shown.setpoint, /^0\.123457\u2009/, `${family.name} ${gain}: ${JSON.stringify(shown)}`);
        assert.match(shown.p, /^1\.23457\u2009/, `${family.name} ${gain}: ${JSON.stringify(shown)}`);
    }
    await lookAtEachScreen(page, artifactDir, `pid-${family.name}`,
                           ["p", "i", "d", "setpoint", "center", "lower", "upper", "advp", "advi", "advd", "dutgain"].map(pidField));
    // Opening the tab and choosing signals wrote none of the values.
    for (const [name, value] of Object.entries(precise).filter(([n]) => n !== "triglevel")) {
        await instrumentHolds(servers, `pids/0/${name}`, value);
    }

    // A value typed with more digits than shown reaches the instrument as typed, and the field holds them
    // while edited; entered again unchanged it shows its unit as before.
    await enter(page, pidField("setpoint"), "0.1234567891");
    const deadline = Date.now() + scaled(15000);
    while (Number(await control(servers, `value ${node("pids/0/setpoint")}`)) !== 0.1234567891) {
        assert.ok(Date.now() < deadline, "the typed setpoint reaches the instrument");
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const setpoint = page.locator(`${pidField("setpoint")}:visible`).first();
    await setpoint.click();
    assert.equal(await page.evaluate(() => document.activeElement.value), "0.1234567891");
    await setpoint.press("Enter");
    await page.keyboard.press("Tab");
    assert.match(await showsIn(page, pidField("setpoint"), "deg"), /^0\.123457\u2009/);
    await instrumentHolds(servers, "pids/0/setpoint", 0.1234567891);
}

// A phase-locked loop turns a phase into a frequency: its gains are in hertz per degree whatever it locks.
async function pllGainsShowTheirUnits(page, family, artifactDir) {
    await openFromSideBar(page, "tab-pll.html", "PLL");
    const pllField = (suffix) => `input[id$="pll0${suffix}"]`;
    for (const [suffix, unit] of [["p", "Hz/deg"], ["i", "Hz/(deg\u2009s)"], ["setpoint", "deg"], ["advp", "Hz/deg"],
                                  ["advi", "Hz/(deg\u2009s)"]]) {
        await showsIn(page, pllField(suffix), unit);
    }
    await lookAtEachScreen(page, artifactDir, `pll-${family.name}`, ["p", "i", "setpoint", "center", "advp", "advi"].map(pllField));
}

async function scopeUnitsFollowTheSource(page, servers, family, artifactDir) {
    await control(servers, `node ${node("scopes/0/triglevel")} ${precise.triglevel}`);
    await control(servers, `node ${node("scopes/0/channels/0/limitupper")} ${precise.limitupper}`);
    await showTab(page, "Scope");
    const scopeField = (suffix) => `input[id$="scope${suffix}"]`;
    await choose(page, `select[id$="scopetrigchannel"]`, "0");
    // The level written a moment ago by another client may come after the tab shows its fields.
    await showsIn(page, scopeField("triglevel"), "V", /^12\.3457\u2009m/);
    await showsIn(page, scopeField("hysteresisabsolute"), "V");
    await showsIn(page, scopeField("limitupper0"), "V");
    await choose(page, `select[id$="scopetrigchannel"]`, family.otherSource.select);
    assert.match(await showsIn(page, scopeField("triglevel"), family.otherSource.unit), /^12\.3457\u2009m/);
    await showsIn(page, scopeField("hysteresisabsolute"), family.otherSource.unit);
    // The channel's limits follow the channel's own input, not the trigger's source.
    await choose(page, `select[id$="scopeinput0"]`, family.otherSource.select);
    await showsIn(page, scopeField("limitupper0"), family.otherSource.unit);
    await lookAtEachScreen(page, artifactDir, `scope-${family.name}`,
                           ["triglevel", "hysteresisabsolute", "limitlower0", "limitupper0"].map(scopeField));
    await instrumentHolds(servers, "scopes/0/triglevel", precise.triglevel);
    await instrumentHolds(servers, "scopes/0/channels/0/limitupper", precise.limitupper);
}

// An arithmetic unit's result in the unit its operands and operation make: a sum of two demodulator
// outputs in volts is in volts, their product in volts squared.
async function arithmeticResultFollowsItsOperation(page, servers, family, artifactDir) {
    await openFromSideBar(page, "tab-aucart.html", "Arithmetic");
    const au = (relative) => `[data-qopath="${node(`aucarts/0/${relative}`)}"]`;
    await choose(page, `select${au("ops/1/value")}`, "1");
    for (const [mode, unit] of [["0", "V"], ["2", "V\u00b2"]]) {
        await choose(page, `select${au("mode")}`, mode);
        await showsIn(page, `span${au("value")}`, unit);
    }
    await lookAtEachScreen(page, artifactDir, `arithmetic-${family.name}`, [`span${au("value")}`, `input${au("scale")}`]);
}

// A boxcar's output in the unit of the input it averages, also when another client chose that input.
async function boxcarOutputFollowsItsInput(page, servers, family, artifactDir) {
    try {
        await openFromSideBar(page, "tab-box.html", "Boxcar", "Oscillators");
    } catch {
        // A drop the page took while it was still settling leaves no tab: the user drops it again.
        await openFromSideBar(page, "tab-box.html", "Boxcar", "Oscillators");
    }
    const output = `span[data-qopath="${node("boxcars/0/sample")}"]`;
    await showsIn(page, output, "V");
    await control(servers, `node ${node("boxcars/0/inputselect")} ${family.boxcarInput.select}`);
    await showsIn(page, output, family.boxcarInput.unit);
    await lookAtEachScreen(page, artifactDir, `boxcar-${family.name}`, [output]);
}

// The default KX2 has neither arithmetic units nor boxcars.
const unitTabs = [
    { name: "JXR", instrumentType: "JXRLI:BOX", arithmetic: true, boxcarInput: { select: "1", unit: "V" } },
    // The RQ's input 2 is its current input.
    { name: "RQ", instrumentType: "RQLI:BOX", boxcarInput: { select: "1", unit: "A" }, tabs: factoryTabs.length - 1 },
];

export const tests = unitTabs.map((family) => ({
    name: `${family.name}: ${family.arithmetic ? "arithmetic results" : ""}${family.arithmetic && family.boxcarInput ? " and " : ""}${
        family.boxcarInput ? "boxcar outputs" : ""} show the unit of their signals`,
    timeoutMs: ownServersTimeoutMs,
    async run({ page, artifactDir }) {
        await withSimulated(family.instrumentType, async (servers) => {
            await page.setViewportSize(screens[0]);
            await openDevicePage(page, servers, family.tabs);
            if (family.arithmetic) {
                await arithmeticResultFollowsItsOperation(page, servers, family, artifactDir);
            }
            if (family.boxcarInput) {
                await boxcarOutputFollowsItsInput(page, servers, family, artifactDir);
            }
        });
    },
})).concat(families.map((family) => ({
    name: `${family.name}: PID${family.scope ? ", scope" : ""}${family.pll ? ", PLL" : ""} values show the unit of the chosen signal and stay on the instrument`,
    timeoutMs: ownServersTimeoutMs,
    async run({ page, artifactDir }) {
        await withSimulated(family.instrumentType, async (servers) => {
            await page.setViewportSize(screens[0]);
            await openDevicePage(page, servers, family.tabs);
            await pidUnitsFollowTheSignals(page, servers, family, artifactDir);
            if (family.scope) {
                await scopeUnitsFollowTheSource(page, servers, family, artifactDir);
            }
            if (family.pll) {
                await pllGainsShowTheirUnits(page, family, artifactDir);
            }
        });
    },
})));
