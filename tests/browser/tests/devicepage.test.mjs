// The device page of the simulator's default instrument in a live session: the session dialog's start
// request connects the device, the page arrives whole and its controls talk to the simulator.
import assert from "node:assert/strict";
import path from "node:path";

import { layoutLimitMs, scaled, showTab } from "../harness.mjs";

export const device = "dev1001";
export const factoryTabs = ["Demodulators", "Oscillators", "Lock-in", "Sweeper", "Inputs", "Outputs", "Aux Out", "Device", "Files", "Config", "Plotter", "Spectrum", "Scope", "Trigger"];

// What the session dialog sends to start with the factory layout.
async function startDevice(page) {
    await page.evaluate((serial) => {
        window.qo.send(`?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=${serial}`);
        window.qo.send("?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB");
        window.qo.send("?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2");
    }, device);
}

function tabLabels(page) {
    return page.locator("li.tabselect label").allTextContents();
}

// An instrument without some of the factory tabs (an RQ has no Outputs tab) names how many it shows.
export async function openDevicePage(page, environment, tabCount = factoryTabs.length) {
    const response = await page.goto(environment.url("/"));
    assert.equal(response.status(), 200);
    await page.waitForFunction(() => document.getElementById("qoDataServer")?.getAttribute("data-value") === "reached");
    await startDevice(page);
    await page.waitForFunction((count) => document.querySelectorAll("li.tabselect").length >= count,
                               tabCount, { timeout: scaled(layoutLimitMs) });
}

// What a field shows (Playwright's own reader does not take XHTML's lower-case element names).
function shownText(field) {
    return field.evaluate((input) => input.value);
}


export const tests = [
    {
        name: "the device page shows the factory tabs, the footer and the side bar",
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            assert.deepEqual(await tabLabels(page), factoryTabs);
            assert.equal(await page.locator("#footer .footer-device").textContent(), device);
            assert.equal(await page.locator("#sidebar .sidebar-title").textContent(), "Device page");
            assert.ok((await page.locator("#sidebar .sidebar-tab").allTextContents()).includes("Files"));
            // The layout style sheet lays the columns out: the first row's tab bar is one line.
            assert.equal(await page.locator("ul.tab").first().evaluate((ul) => getComputedStyle(ul).display), "flex");
            await page.screenshot({ path: path.join(artifactDir, "device-page.png"), fullPage: true });
        },
    },
    {
        name: "an oscillator frequency set on the page shows the value the simulator clamped it to",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            await showTab(page, "Oscillators");
            const frequency = page.locator(`input[data-qopath="/${device}/oscs/0/freq"]`);
            await frequency.waitFor({ state: "visible" });
            await frequency.fill("1e12");
            await frequency.press("Enter");
            // The simulator keeps the frequency within 0 .. 50 MHz.
            await page.waitForFunction((p) => Number(document.querySelector(`input[data-qopath="${p}"]`)
                .getAttribute("data-qolast")) === 5e7, `/${device}/oscs/0/freq`);
            // Shown as the signal's rules write it, once the field has lost the focus.
            await frequency.blur();
            assert.equal(await shownText(frequency), "50\u2009MHz");
            // The simulator is shared: later tests expect the oscillator on the resonance, as it starts.
            await frequency.fill("100000");
            await frequency.press("Enter");
            await page.waitForFunction((p) => Number(document.querySelector(`input[data-qopath="${p}"]`)
                .getAttribute("data-qolast")) === 1e5, `/${device}/oscs/0/freq`);
        },
    },
    {
        name: "a time constant shows with its SI prefix and unit, and as a plain number while it is edited",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            await showTab(page, "Demodulators");
            const field = page.locator(`input[data-qopath="/${device}/demods/0/timeconstant"]:visible`).first();
            await page.waitForFunction((p) => [...document.querySelectorAll(`input[data-qopath="${p}"]`)]
                .some((input) => input.hasAttribute("data-qolast")), `/${device}/demods/0/timeconstant`);
            const reported = Number(await field.getAttribute("data-qolast"));
            const shown = await shownText(field);
            // Six significant digits at most, a thin space, the prefix and the unit: never a raw double.
            const match = /^(-?[0-9]+(?:\.[0-9]+)?)\u2009([m\u03bcn]?)s$/.exec(shown);
            assert.ok(match, `${JSON.stringify(shown)} for ${reported}`);
            assert.ok(match[1].replace(/[-.]/g, "").replace(/^0+/, "").length <= 6, shown);
            const factor = { "": 1, m: 1e-3, "\u03bc": 1e-6, n: 1e-9 }[match[2]];
            assert.ok(Math.abs(Number(match[1]) * factor - reported) <= 1e-5 * reported, `${shown} for ${reported}`);

            await field.focus();
            const editing = await shownText(field);
            assert.ok(Math.abs(Number(editing) - reported) <= 1e-11 * reported, `${editing} for ${reported}`);
            await field.press("Escape");
            await field.blur();
            assert.equal(await shownText(field), shown);
        },
    },
    {
        name: "the filter shown as time constant or bandwidth carries its unit",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const setDisplay = (value) => page.evaluate((v) =>
                window.qo.send(`?action=set&path=/local/tcbw&id=mainframe&format=int&data=${v}`), value);
            // The Demodulators tab and the Lock-in tab's "TC or BW" column.
            for (const tab of ["Demodulators", "Lock-in"]) {
                await showTab(page, tab);
                const field = page.locator('input[data-qopath="/local/demods/0/tcbw"]:visible').first();
                await field.waitFor();
                const shownWith = (pattern) => page.waitForFunction((source) => [...document.querySelectorAll(
                    'input[data-qopath="/local/demods/0/tcbw"]')].filter((input) => input.offsetParent)
                    .some((input) => new RegExp(source).test(input.value)), pattern.source).catch(async () => {
                    throw new Error(`the ${tab} filter field reads ${JSON.stringify(await shownText(field))}, not ${pattern}`);
                });
                await shownWith(/^[0-9.]+\u2009[m\u03bcn]?s$/);
                await setDisplay(2);
                try {
                    await shownWith(/^[0-9.]+\u2009k?Hz$/);
                } finally {
                    await setDisplay(0);
                }
                await shownWith(/^[0-9.]+\u2009[m\u03bcn]?s$/);
            }
        },
    },
    {
        name: "a frequency typed with an SI prefix reaches the simulator; a refused one says why beside its field",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            await showTab(page, "Oscillators");
            const selector = `input[data-qopath="/${device}/oscs/0/freq"]`;
            const frequency = page.locator(selector);
            await frequency.waitFor({ state: "visible" });
            // data-qolast holds what the server last reported of the instrument.
            const reported = (value) => page.waitForFunction(
                ([s, v]) => Number(document.querySelector(s).getAttribute("data-qolast")) === v, [selector, value]);
            // Only the simulator clamps: 60M coming back as 50 MHz shows that it arrived as 6e7.
            await frequency.fill("60M");
            await frequency.press("Enter");
            await reported(5e7);
            // The simulator is shared: later tests expect the oscillator on the resonance, as it starts.
            await frequency.fill("100k");
            await frequency.press("Enter");
            await reported(1e5);

            await frequency.fill("abc");
            await frequency.press("Enter");
            const note = page.locator(`${selector} + span.qo-refusal`);
            await note.waitFor();
            assert.equal(await note.textContent(),
                         "\"abc\" is not a number (an SI prefix may follow it, as in 100k or 2.5m).");
            // Playwright's inputValue does not take XHTML's lower-case element names.
            const shown = () => frequency.evaluate((input) => input.value);
            assert.equal(await shown(), "abc", "the typed text stays to be mended");
            assert.equal(await frequency.getAttribute("aria-invalid"), "true");
            assert.equal(Number(await frequency.getAttribute("data-qolast")), 1e5, "the instrument kept its value");
            await frequency.press("Escape");
            assert.equal(Number(await shown()), 1e5);
            assert.equal(await note.count(), 0);
        },
    },
    {
        name: "a select shows the simulator's value, changes it and shows what the simulator reports",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            await showTab(page, "Demodulators");
            // The demodulators' common page is the one shown; data-qolast holds what the server reported.
            const selector = `select[id$="pcomcfenable0"][data-qopath="/${device}/demods/0/enable"]`;
            const reported = (value) => page.waitForFunction(([s, v]) => {
                const select = document.querySelector(s);
                return select?.getAttribute("data-qolast") === v && select.value === v && !select.disabled;
            }, [selector, value]);
            // The simulator is shared: start from the demodulator on, whatever an earlier test left.
            await page.evaluate((p) => window.qo.send(`?action=set&path=${p}&id=mainframe&format=int&data=1`),
                                `/${device}/demods/0/enable`);
            await reported("1");
            // Chosen as a user would; Playwright's select helpers do not take XHTML's lower-case element names.
            const choose = (value) => page.evaluate(([s, v]) => {
                const select = document.querySelector(s);
                select.value = v;
                select.dispatchEvent(new Event("change", { bubbles: true }));
            }, [selector, value]);
            await choose("0");
            await reported("0");
            // Later tests on the shared simulator show demodulator 0's data: it is switched on again.
            await choose("1");
            await reported("1");
        },
    },
];
