// The pages of a tab and the controls on them, against the simulator's default instrument: only the chosen
// page is shown (and gets values), and a select on a double node follows the instrument.
import assert from "node:assert/strict";
import { showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

// The id of the tab, once shown.
async function showTabId(page, label) {
    await showTab(page, label);
    return page.evaluate((text) => [...document.querySelectorAll("li.tabselect")]
        .find((li) => li.textContent.trim() === text).id, label);
}

// The control bound to the path, when the page shows it.
function shownValue(page, path) {
    return page.evaluate((p) => {
        const control = document.querySelector(`[data-qopath="${p}"]`);
        return control && control.offsetParent !== null ? control.value : null;
    }, path);
}

export const tests = [
    {
        name: "choosing page 2 of the oscillator tab shows oscillator 2's frequency and hides page 1",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const tab = await showTabId(page, "Oscillators");
            const first = `/${device}/oscs/0/freq`;
            const second = `/${device}/oscs/1/freq`;
            await page.waitForFunction((p) => {
                const input = document.querySelector(`input[data-qopath="${p}"]`);
                return input && input.offsetParent !== null && input.value !== "";
            }, first);
            assert.equal(await shownValue(page, second), null, "page 2 is hidden while page 1 is chosen");

            await page.locator(`#${tab}pagetab > ul > li.tabbtn`).nth(1).click();
            // The simulator starts every oscillator at 100 kHz.
            await page.waitForFunction((p) => {
                const input = document.querySelector(`input[data-qopath="${p}"]`);
                return input && input.offsetParent !== null && Number(input.getAttribute("data-qolast")) === 1e5;
            }, second);
            assert.equal(await shownValue(page, first), null, "page 1 is hidden");
            assert.equal(await page.locator(`#${tab}pagetab > ul > li.tabbtn.selected`).textContent(), "2");
        },
    },
    {
        name: "the signal-input range select shows the simulator's value and writes a new one",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            await showTab(page, "Inputs");
            const selector = `select[data-qopath="/${device}/sigins/0/range"]`;
            // data-qolast holds what the server reported: a double with all its digits.
            const reported = (value) => page.waitForFunction(([s, v]) => {
                const select = document.querySelector(s);
                return select && Number(select.getAttribute("data-qolast")) === v && Number(select.value) === v;
            }, [selector, value]);
            await reported(1);
            await page.evaluate((s) => {
                const select = document.querySelector(s);
                select.value = "0.1";
                select.dispatchEvent(new Event("change", { bubbles: true }));
            }, selector);
            await reported(0.1);
            assert.equal(await page.locator(selector).evaluate((s) => s.selectedOptions[0].textContent), "100 mV");
        },
    },
];
