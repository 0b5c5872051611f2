// A page load asks the instrument only for nodes it has: the simulator answers every request for a node the
// family lacks with "not found" and keeps the paths, which the test reads through its control channel after
// the page and every tab of its side bar have opened.
import assert from "node:assert/strict";

import { scaled } from "../harness.mjs";
import { factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { control, withSimulated } from "./instrumenttabs.test.mjs";
import { dropOnTab } from "./numerical.test.mjs";

// The paths the simulator answered "not found" so far (its answer begins with their count).
async function notFoundPaths(servers) {
    return (await control(servers, "notfound")).split(" ").filter(Boolean).slice(1);
}

// The layout's tabs arrive one per update: done when none came for two seconds.
async function tabsSettle(page) {
    const deadline = Date.now() + scaled(60000);
    let count = -1;
    for (let same = 0; same < 4 && Date.now() < deadline;) {
        await new Promise((resolve) => setTimeout(resolve, 500));
        const now = await page.locator("li.tabselect").count();
        same = now === count ? same + 1 : 0;
        count = now;
    }
}

// Every tab the side bar offers that the layout does not show, dropped on the last tab bar (the first fills up)
// as a user opens it.
async function openEverySideBarTab(page) {
    const shown = (await page.locator("li.tabselect label").allTextContents()).map((label) => label.trim());
    const entries = await page.locator("#sidebar .sidebar-tab").evaluateAll((tabs, open) => tabs
        .filter((tab) => tab.getAttribute("data-qopath") && !open.includes(tab.textContent.trim()))
        .map((tab) => [tab.getAttribute("data-qopath"), tab.textContent.trim()]), shown);
    for (const [entry, label] of entries) {
        const before = await page.locator("li.tabselect").count();
        const last = await page.locator("ul.tab").last().locator("li.tabselect").first().getAttribute("id");
        await dropOnTab(page, `#sidebar [data-qopath="${entry}"]`, `#${last}`);
        await page.waitForFunction((count) => document.querySelectorAll("li.tabselect").length > count, before,
                                   { timeout: scaled(20000) })
            .catch((error) => { throw new Error(`the tab ${label} does not open: ${error.message}`); });
    }
    return entries.map(([, label]) => label);
}

export const tests = [
    ...[["KX2", "KX2LI"], ["KX2 with IA, MF and PID", "KX2LI:IA,MF,PID"], ["JXR with PID", "JXRLI:PID"],
        ["RQ with PID", "RQIA:PID"]].map(([family, instrumentType]) => ({
        name: `a page load of ${family} asks for no node the instrument lacks`,
        timeoutMs: 300000,
        async run({ page }) {
            await withSimulated(instrumentType, async (servers) => {
                // The fewest tabs of a family's layout (an RQ's), then until no more arrive.
                await openDevicePage(page, servers, factoryTabs.length - 1);
                await tabsSettle(page);
                const opened = await openEverySideBarTab(page);
                assert.ok(opened.length > 0, "the side bar offers tabs");
                // What the tabs ask for when they arrive comes within a few updates.
                await new Promise((resolve) => setTimeout(resolve, scaled(3000)));
                const paths = await notFoundPaths(servers);
                assert.deepEqual(paths, [], `tabs opened: ${opened.join(", ")}`);
            });
        },
    })),
];
