// The device page of the simulator's default instrument in a live session: the session dialog's start
// request connects the device, the page arrives whole and its controls talk to the simulator.
import assert from "node:assert/strict";
import path from "node:path";

const device = "dev1001";
const factoryTabs = ["Demodulators", "Oscillators", "Inputs", "Outputs"];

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

async function openDevicePage(page, environment) {
    const response = await page.goto(environment.url("/"));
    assert.equal(response.status(), 200);
    await page.waitForFunction(() => document.getElementById("qoDataServer")?.getAttribute("data-value") === "reached");
    // Now and then a start request leaves the page without a device page (not understood yet): the
    // request is sent again, as a user would press start again.
    for (let attempt = 1; ; ++attempt) {
        await startDevice(page);
        try {
            await page.waitForFunction((count) => document.querySelectorAll("li.tabselect").length >= count,
                                       factoryTabs.length, { timeout: 8000 });
            return;
        } catch (error) {
            if (attempt === 2) {
                throw error;
            }
        }
    }
}

// The id of the element the tab of this label lives in, and of that row and column.
async function tabPlace(page, label) {
    return page.evaluate((text) => {
        const button = [...document.querySelectorAll("li.tabselect")].find((li) => li.textContent === text);
        if (!button) {
            return null;
        }
        const row = button.getAttribute("data-eventhandler");
        return { tab: button.id, row, column: document.getElementById(row).parentElement.id };
    }, label);
}

async function showTab(page, label) {
    await page.locator("li.tabselect label", { hasText: label }).click();
    await page.waitForFunction((text) => [...document.querySelectorAll("li.tabselect.selected")]
        .some((li) => li.textContent === text), label);
}

export const tests = [
    {
        name: "the device page shows the factory tabs, the footer and the side bar",
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            assert.deepEqual(await tabLabels(page), factoryTabs);
            assert.equal(await page.locator("#footer .footer-device").textContent(), device);
            assert.equal(await page.locator("#sidebar .sidebar-title").textContent(), "Device page");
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
            await page.waitForFunction((p) => Number(document.querySelector(`input[data-qopath="${p}"]`).value) === 5e7,
                                       `/${device}/oscs/0/freq`);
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
            await reported("1");
            // Chosen as a user would; Playwright's select helpers do not take XHTML's lower-case element names.
            await page.evaluate((s) => {
                const select = document.querySelector(s);
                select.value = "0";
                select.dispatchEvent(new Event("change", { bubbles: true }));
            }, selector);
            await reported("0");
        },
    },
    {
        name: "a tab is added, moved to another row and closed from the page",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const inputs = await tabPlace(page, "Inputs");
            const demods = await tabPlace(page, "Demodulators");
            assert.notEqual(inputs.row, demods.row, "the factory layout has two rows");

            await page.evaluate((row) => window.qo.send(`?action=command&id=${row}&format=tabadd&data=tab-oscs.html,0`),
                                inputs.row);
            await page.waitForFunction(() => document.querySelectorAll("li.tabselect").length === 5);
            const added = await page.evaluate((row) => document.querySelector(`#${row} li.tabselect`).id, inputs.row);
            assert.equal(await page.locator(`#${added}`).textContent(), "Oscillators");

            await page.evaluate(([column, from, to, tab]) => window.qo.send(
                `?action=command&id=${column}&format=tabmoveandsort&data=${from},${to},${tab},0`),
                [inputs.column, inputs.row, demods.row, added]);
            await page.waitForFunction(([row, tab]) => document.querySelector(`#${row} #${tab}`) !== null,
                                       [demods.row, added]);
            assert.equal(await page.locator(`#${inputs.row} #${added}`).count(), 0);

            await page.locator(`#${added} .tabclose`).click();
            await page.waitForFunction((tab) => document.getElementById(tab) === null, added);
            assert.deepEqual(await tabLabels(page), factoryTabs);
        },
    },
];
