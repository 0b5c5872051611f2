// The "Columns shown" check boxes of the Lock-in, Device, Aux Out, Config and Modulation tabs as a user meets
// them: the width of the window decides which groups show while "Columns follow the width" is on, a box
// shows or hides its group by hand, and with the rule off the groups keep what they were given. The tests
// run servers of their own: the rule is a preference, which later sessions would start with, and the groups
// differ by instrument.
import assert from "node:assert/strict";

import { ServerPair, scaled, showTab } from "../harness.mjs";
import { openDevicePage } from "./devicepage.test.mjs";
import { openFromSideBar } from "./modulationtabs.test.mjs";

const ownServersTimeoutMs = 150000;
// Each lock-in group with a control of the first demodulator's row (of the output panel for "sigout").
const lockInControls = {
    trig: "select[data-qopath='/local/demods/0/triggersource']",
    phase: "input[data-qopath='/dev1001/demods/0/phaseshift']",
    outamp: "input[data-qopath='/local/dev1001/sigouts/0/amplitudes/0']",
    sigin: "select[data-qopath='/dev1001/demods/0/adcselect']",
    sigout: "select[data-qopath='/dev1001/sigouts/0/on']",
};
const lockInGroups = Object.keys(lockInControls);

// What the user sees of each group on the shown pages: "shown" when every cell of it shows, "hidden" when
// none does, "partly" otherwise (a row that missed its class), "none" when no shown page has the group.
function groupStates(groups) {
    const onShownPage = (element) => element.closest(".pagecontent")?.getClientRects().length > 0;
    return Object.fromEntries(groups.map((group) => {
        const cells = [...document.querySelectorAll(`.qo-col-${group}`)].filter(onShownPage);
        const shown = cells.filter((cell) => cell.getClientRects().length > 0).length;
        return [group, cells.length === 0 ? "none" : shown === cells.length ? "shown" : shown === 0 ? "hidden" : "partly"];
    }));
}

const statesNow = (groups) => `(${groupStates.toString()})(${JSON.stringify(groups)})`;

// Waits until the groups show as expected, and fails with what they showed instead.
async function groupsBecome(page, expected, what) {
    const groups = Object.keys(expected);
    await page.waitForFunction(`JSON.stringify(${statesNow(groups)}) === ${JSON.stringify(JSON.stringify(expected))}`,
                               undefined, { timeout: scaled(20000) }).catch(() => {});
    assert.deepEqual(await page.evaluate(statesNow(groups)), expected, what);
}

const states = (groups, shown) => Object.fromEntries(groups.map((group) => [group, shown.includes(group) ? "shown" : "hidden"]));

// The lock-in groups as the user sees them, the named control of each too.
async function lockInShows(page, shown, what) {
    await groupsBecome(page, states(lockInGroups, shown), what);
    const controls = await page.evaluate((selectors) => {
        const lockIn = document.querySelector("table.qo-lockin").closest(".pagecontent");
        return Object.fromEntries(Object.entries(selectors)
            .map(([group, selector]) => [group, lockIn.querySelector(selector)?.getClientRects().length > 0]));
    }, lockInControls);
    assert.deepEqual(controls, Object.fromEntries(lockInGroups.map((group) => [group, shown.includes(group)])),
                     `${what}: the first row's controls`);
}

// The shown box of a group, once the server has told it its value.
async function toggleOf(page, group) {
    const toggle = page.locator(`input.qo-coltoggle[data-qocolumn="${group}"]:visible`).first();
    await toggle.waitFor();
    await page.waitForFunction((g) => [...document.querySelectorAll(`input.qo-coltoggle[data-qocolumn="${g}"]`)]
        .some((box) => box.offsetParent !== null && box.hasAttribute("data-qolast")), group);
    return toggle;
}

// Shows a group a test works in as a user does, by its box on the shown tab. Other tests call it before they
// use a control that the window's width hides.
export async function showGroup(page, group) {
    const toggle = await toggleOf(page, group);
    if (!await toggle.isChecked()) {
        await toggle.click();
    }
    await page.waitForFunction((g) => [...document.querySelectorAll(`.qo-col-${g}`)]
        .some((cell) => cell.getClientRects().length > 0), group, { timeout: scaled(20000) });
}

// The widths the server laid the shown plots out with: they change once it has taken a new window size.
function plotWidths() {
    return [...document.querySelectorAll("svg.qo-plot")].filter((svg) => svg.getClientRects().length > 0)
        .map((svg) => svg.getAttribute("width")).join(",");
}

// Resizes the window with the Plotter shown beside the tab, and waits until the server has laid it out anew.
async function resizeWithPlotter(page, size) {
    await showTab(page, "Plotter");
    await page.waitForFunction(`(${plotWidths.toString()})() !== ""`, undefined, { timeout: scaled(20000) });
    const before = await page.evaluate(plotWidths);
    await page.setViewportSize(size);
    await page.waitForFunction(`(${plotWidths.toString()})() !== ${JSON.stringify(before)}`, undefined,
                               { timeout: scaled(20000) });
}

async function withServers(simulatorArgs, run) {
    const servers = await new ServerPair().start({ simulatorArgs });
    try {
        await run(servers);
    } finally {
        await servers.stop();
    }
}

export const tests = [
    {
        name: "the lock-in columns follow the width, a box shows a hidden one, and with the rule off they keep their state",
        timeoutMs: ownServersTimeoutMs,
        contextOptions: { viewport: { width: 1366, height: 768 } },
        async run({ page }) {
            await withServers([], async (servers) => {
                await openDevicePage(page, servers);
                await showTab(page, "Lock-in");
                // 1366 - 69 = 1297 px for the table: room for the signal output panel only.
                await lockInShows(page, ["sigout"], "at 1366 px");

                await showGroup(page, "trig");
                await lockInShows(page, ["sigout", "trig"], "the trigger box checked");
                assert.ok(await page.locator("th.qo-col-trig", { hasText: "Trigger" }).isVisible());

                await resizeWithPlotter(page, { width: 1700, height: 768 });
                await lockInShows(page, lockInGroups, "at 1700 px");

                await showTab(page, "Config");
                const rule = page.locator('input[data-qopath="/local/dynamiclilayout"]:visible');
                await rule.uncheck();
                await page.waitForFunction(() => document.querySelector('input[data-qopath="/local/dynamiclilayout"]')
                    ?.getAttribute("data-qolast") === "0");
                await resizeWithPlotter(page, { width: 1366, height: 768 });
                // A few update passes, in which the rule would have hidden the columns again.
                await page.waitForTimeout(scaled(1000));
                await lockInShows(page, lockInGroups, "at 1366 px with the rule off");
                const phase = await toggleOf(page, "phase");
                await phase.uncheck();
                await lockInShows(page, ["trig", "outamp", "sigin", "sigout"], "the phase box unchecked with the rule off");

                // Back on, the rule lays the columns out for the width it has now.
                await showTab(page, "Config");
                await rule.check();
                await lockInShows(page, ["sigout"], "the rule on again at 1366 px");
            });
        },
    },
    {
        // At 1250 - 69 = 1181 px a JXR (which has preset records) keeps only its settings files on the Device tab,
        // the aux outputs have no room for their limits, the Config tab none for the data server; the Modulation
        // tab keeps both groups.
        name: "the Device, Aux Out, Config and Modulation groups follow the width, and each box turns its group",
        timeoutMs: ownServersTimeoutMs,
        contextOptions: { viewport: { width: 1250, height: 900 } },
        async run({ page }) {
            await withServers(["--device", "JXRLI:MOD@dev1001"], async (servers) => {
                await openDevicePage(page, servers);
                for (const { tab, open, expected } of [
                    { tab: "Device", expected: { devmon: "hidden", devstat: "hidden", devpresets: "shown" } },
                    { tab: "Aux Out", expected: { auxoutprog: "shown", auxoutlimits: "hidden" } },
                    { tab: "Config", expected: { cfgsession: "hidden" } },
                    { tab: "Modulation", open: () => openFromSideBar(page, "tab-mod.html", "Modulation"),
                      expected: { modgen: "shown", modphase: "shown" } },
                ]) {
                    await (open ? open() : showTab(page, tab));
                    await groupsBecome(page, expected, `the ${tab} tab at 1250 px`);
                    // Each box turns its group the other way.
                    const flipped = {};
                    for (const group of Object.keys(expected)) {
                        await (await toggleOf(page, group)).click();
                        flipped[group] = expected[group] === "shown" ? "hidden" : "shown";
                    }
                    await groupsBecome(page, flipped, `the ${tab} tab with each box clicked`);
                }
            });
        },
    },
];
