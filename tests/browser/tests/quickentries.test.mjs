// Values a user types one right after the other into a tab that has just opened, on a busy server: its
// answers reach the page late, so the page sends the entries together, and the instrument's first values
// for the tab come late, in the same update pass as the entries or after them (the simulator holds its
// answers back). Each entry reaches the instrument and stays shown.
import assert from "node:assert/strict";

import { busyAnswerDelayMs, delayAnswers, scaled, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { control, simulatorNear, withSimulated } from "./instrumenttabs.test.mjs";
import { openFromSideBar } from "./modulationtabs.test.mjs";

// How late the instrument's answers reach the server.
const lateInstrumentMs = 3000;
// Long enough for the instrument's late answers and the session's echoes of them to have come.
const settleMs = 3000;

// What the visible control bound to the path last reported.
function reported(page, selector) {
    return page.evaluate((s) => [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null)
        ?.getAttribute("data-qolast"), selector);
}

// Keeps every value the visible controls of the selectors report from now on, in the order reported (a
// fragment may put a new control in place of the old one).
function recordReports(page, selectors) {
    return page.evaluate((list) => {
        const visible = (s) => [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null)
            ?.getAttribute("data-qolast");
        window.qoReports = new Map(list.map((s) => [s, []]));
        new MutationObserver(() => {
            for (const s of list) {
                const reports = window.qoReports.get(s);
                const value = visible(s);
                if (value !== undefined && value !== null && value !== reports[reports.length - 1]) {
                    reports.push(value);
                }
            }
        }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-qolast"] });
    }, selectors);
}

// The values the control reported from the first report of the text on.
function reportsSince(page, selector, text) {
    return page.evaluate(([s, t]) => {
        const reports = window.qoReports.get(s);
        const first = reports.findIndex((value) => Number(value) === Number(t));
        return first < 0 ? reports : reports.slice(first);
    }, [selector, text]);
}

const pid = (suffix) => `[id$="pid0${suffix}"]`;
const mod = (what) => `[data-qopath$="/mods/0/${what}"]`;

// Per tab: how it opens, then the entries in the order typed (a select chosen, or a field entered) with the
// instrument node each one writes, if any.
const tabs = [
    {
        name: "PID", instrumentType: "KX2LI:PID", open: (page) => openFromSideBar(page, "tab-pid.html", "PID"),
        entries: [
            { field: `input${pid("setpoint")}`, text: "0.25", node: "pids/0/setpoint" },
            { field: `input${pid("p")}`, text: "0.81", node: "pids/0/p" },
            { field: `input${pid("i")}`, text: "254.5", node: "pids/0/i" },
            { field: `input${pid("d")}`, text: "0.002", node: "pids/0/d" },
        ],
    },
    {
        // The advisor's gains live in its module, which the session echoes back into the fields.
        name: "PID advisor", instrumentType: "KX2LI:PID", open: (page) => openFromSideBar(page, "tab-pid.html", "PID"),
        entries: [
            { field: `input${pid("advp")}`, text: "0.1024" },
            { field: `input${pid("advi")}`, text: "1984.87" },
            { field: `input${pid("advd")}`, text: "7.991e-6" },
        ],
    },
    {
        name: "Modulation", instrumentType: "KX2LI:MOD", open: (page) => openFromSideBar(page, "tab-mod.html", "Modulation"),
        entries: [
            { field: `input${mod("sideband0freq")}`, text: "100", node: "oscs/1/freq" },
            { field: `input${mod("carrier/amplitude")}`, text: "0.5", node: "mods/0/carrier/amplitude" },
            { field: `input${mod("sidebands/0/amplitude")}`, text: "0.25", node: "mods/0/sidebands/0/amplitude" },
        ],
    },
    {
        // Averaging switched on brings back the weight it had before; the weight typed right after wins.
        name: "Spectrum", instrumentType: "KX2LI", open: (page) => showTab(page, "Spectrum"),
        entries: [
            { select: `select[id$="zfftavgfilter"]`, text: "1" },
            { field: `input[id$="zfftfilterweight"]`, text: "16" },
        ],
    },
];

export const tests = tabs.map((tab) => ({
    name: `${tab.name}: values typed one after the other right after the tab opened on a busy server reach the ` +
          "instrument and stay shown",
    timeoutMs: 180000,
    async run({ page }) {
        await withSimulated(tab.instrumentType, async (servers) => {
            const answers = await delayAnswers(page);
            await openDevicePage(page, servers);
            answers.ms = busyAnswerDelayMs;
            assert.equal(await control(servers, `holdall ${lateInstrumentMs}`), "");
            await tab.open(page);
            await recordReports(page, tab.entries.map((entry) => entry.select ?? entry.field));
            for (const entry of tab.entries) {
                if (entry.select) {
                    await choose(page, entry.select, entry.text);
                } else {
                    await enter(page, entry.field, entry.text);
                }
            }
            for (const entry of tab.entries.filter((e) => e.node)) {
                await simulatorNear(servers, entry.node, Number(entry.text), 1e-9);
            }
            for (const entry of tab.entries) {
                const selector = entry.select ?? entry.field;
                await page.waitForFunction(([s, text]) => [...document.querySelectorAll(s)].some((e) =>
                    e.offsetParent !== null && Number(e.getAttribute("data-qolast")) === Number(text)),
                [selector, entry.text], { timeout: scaled(20000) })
                    .catch(async () => assert.fail(`${selector} shows ${await reported(page, selector)}, not ${entry.text}`));
            }
            // Later answers of the instrument and of the session take none of them back, not even for a moment.
            await page.waitForTimeout(settleMs);
            for (const entry of tab.entries) {
                const selector = entry.select ?? entry.field;
                assert.equal(Number(await reported(page, selector)), Number(entry.text), `${selector} afterwards`);
                const shown = await reportsSince(page, selector, entry.text);
                assert.ok(shown.every((value) => Number(value) === Number(entry.text)),
                          `${selector} showed ${shown.join(", ")} after ${entry.text}`);
                if (entry.node) {
                    assert.equal(Number(await control(servers, `value /${device}/${entry.node}`)), Number(entry.text),
                                 `${entry.node} afterwards`);
                }
            }
        });
    },
}));
