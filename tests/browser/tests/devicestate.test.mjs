// The device handler's values on the page of a simulated JXR: filters shown as bandwidths and amplitudes
// in dBm, each converted back to the instrument's units when entered.
import assert from "node:assert/strict";
import path from "node:path";

import { actionLimitMs, scaled, ServerPair, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

// Each test starts a simulated JXR and a web server of its own and opens their device page: under the
// sanitizers on a busy machine that alone takes most of the shared 30 s.
const ownServersTimeoutMs = 90000;

// Noise-equivalent bandwidth factor of a first-order demodulator filter (pi / 2).
const nebwOrder1 = 1.5707963267948966;

async function withJxr(run) {
    const servers = await new ServerPair().start({ simulatorArgs: ["--device", `JXRLI:RQ@${device}`] });
    try {
        await run(servers);
    } finally {
        await servers.stop();
    }
}


// Chosen as a user would (XHTML's lower-case element names keep Playwright's select helpers out), once the
// select shows: a choice made right after a tab opens can meet the instrument's first report of the node,
// which shows the old value (and hides the selects that go with it) until the choice's own report comes. As
// long as Playwright's own choice would wait: a loaded machine once showed a select after more than 10 s.
export async function choose(page, selector, value) {
    await page.waitForFunction(([s, v]) => {
        // Options the instrument decides may follow the select itself: a user chooses once they show.
        const select = [...document.querySelectorAll(s)].find((element) => element.offsetParent !== null &&
            [...element.options].some((option) => option.value === v));
        if (!select) {
            return false;
        }
        select.value = v;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        return true;
    }, [selector, value], { timeout: scaled(actionLimitMs) });
}

export async function enter(page, selector, text) {
    const field = page.locator(`${selector}:visible`).first();
    await field.fill(text);
    await field.press("Enter");
}

// The first number one of the matching fields holds: what the server reported (the field shows it rounded,
// or with prefix and unit).
async function shownNumber(page, selector) {
    const handle = await page.waitForFunction((s) => [...document.querySelectorAll(s)]
        .map((element) => element.getAttribute("data-qolast") ?? element.value)
        .find((value) => value && !Number.isNaN(Number(value))), selector);
    return Number(await handle.jsonValue());
}

function numberNear(page, selector, expected, tolerance) {
    return page.waitForFunction(([s, e, t]) => [...document.querySelectorAll(s)]
        .some((element) => Math.abs(Number(element.getAttribute("data-qolast") ?? element.value) - e) <= t),
                             [selector, expected, tolerance]);
}

export const tests = [
    {
        name: "a filter shows as its noise-equivalent bandwidth, and an entered bandwidth sets the time constant",
        timeoutMs: ownServersTimeoutMs,
        async run({ page, artifactDir }) {
            await withJxr(async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Demodulators");
                const shown = `input[data-qopath="/local/demods/0/tcbw"]`;
                // The instrument holds the nearest time constant its codes can, not the device file's.
                const applied = await shownNumber(page, `input[data-qopath="/${device}/demods/0/timeconstant"]`);
                await numberNear(page, shown, applied, 1e-9);
                await choose(page, `select[data-qopath="/${device}/demods/0/order"]`, "1");
                await choose(page, `select[data-qopath="/local/tcbw"]`, "1");
                await numberNear(page, shown, nebwOrder1 / (2 * Math.PI * applied), 1e-6);
                // 266.67 Hz asks for 0.94 ms, within 1 % of one of the time constants the instrument holds.
                await enter(page, shown, "266.67");
                const timeConstant = nebwOrder1 / (2 * Math.PI * 266.67);
                await numberNear(page, `input[data-qopath="/${device}/demods/0/timeconstant"]`, timeConstant,
                                 timeConstant * 0.01);
                await page.screenshot({ path: path.join(artifactDir, "filter-bandwidth.png"), fullPage: true });
            });
        },
    },
    {
        name: "an amplitude of 0.5 V shows as 3.98 dBm, converts back, and a NaN entry is refused",
        timeoutMs: ownServersTimeoutMs,
        async run({ page, artifactDir }) {
            await withJxr(async (servers) => {
                await openDevicePage(page, servers);
                // dBm is power into 50 ohm: without the load the unit select falls back from it.
                await showTab(page, "Lock-in");
                const load = `select[data-qopath="/${device}/sigouts/0/imp50"]`;
                await choose(page, load, "1");
                // The unit select takes dBm only once the instrument has reported the load.
                await numberNear(page, load, 1, 0);
                await showTab(page, "Outputs");
                const shown = `input[data-qopath="/local/${device}/sigouts/0/amplitudes/0"]`;
                const instrument = `input[data-qopath="/${device}/sigouts/0/amplitudes/0"]`;
                await numberNear(page, shown, 0.5, 1e-12);
                // The amplitude shows with the unit the select gives it; a level in dBm takes no prefix.
                const reads = (pattern) => page.waitForFunction(([selector, source]) => [...document.querySelectorAll(selector)]
                    .some((input) => input.offsetParent && new RegExp(source).test(input.value)), [shown, pattern.source],
                                                                { timeout: scaled(10000) });
                await reads(/^0\.5\u2009V$/);
                await choose(page, `select[data-qopath="/local/outampsel/0"]`, "2");
                await numberNear(page, shown, 3.98, 0.005);
                await reads(/^3\.979\d*\u2009dBm$/);
                await enter(page, shown, "10");
                await numberNear(page, instrument, 1.0, 1e-9);
                await enter(page, shown, "NaN");
                // The typed text stays with the reason beside it, and Escape shows the amplitude in force.
                const field = page.locator(`${shown}:visible`).first();
                const note = page.locator(`${shown}:visible + span.qo-refusal`).first();
                await note.waitFor();
                assert.equal(await note.textContent(), "\"NaN\" is not a finite number.");
                await numberNear(page, instrument, 1.0, 1e-9);
                await field.press("Escape");
                await numberNear(page, shown, 10, 1e-9);
                await page.screenshot({ path: path.join(artifactDir, "amplitude-dbm.png"), fullPage: true });
            });
        },
    },
    {
        name: "a value that arrives while a field is chosen for typing stays chosen, so the typing replaces it",
        timeoutMs: ownServersTimeoutMs,
        async run({ page }) {
            await withJxr(async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Outputs");
                const selector = `input[data-qopath="/${device}/sigouts/0/amplitudes/0"]`;
                await numberNear(page, selector, 0.5, 1e-12);
                const field = page.locator(`${selector}:visible`).first();
                await field.click();
                await page.keyboard.press("Control+A");
                const chosenWhole = () => page.evaluate((s) => {
                    const input = [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null);
                    return input.value.length > 0 && input.selectionStart === 0 && input.selectionEnd === input.value.length;
                }, selector);
                assert.ok(await chosenWhole(), "the number is chosen");
                // Another client changes the amplitude while this one is about to type.
                await page.evaluate((p) => window.qo.send({ action: "set", path: p, id: "mainframe", format: "double",
                                                            data: "0.25" }), `/${device}/sigouts/0/amplitudes/0`);
                await page.waitForFunction((s) => [...document.querySelectorAll(s)]
                    .some((e) => Number(e.getAttribute("data-qolast")) === 0.25), selector);
                assert.ok(await chosenWhole(), "the new value is chosen as the old one was");
                await page.keyboard.type("0.125");
                await page.keyboard.press("Enter");
                await numberNear(page, selector, 0.125, 1e-9);
            });
        },
    },
];
