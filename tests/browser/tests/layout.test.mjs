// The device page as a user sees it on common screens: every figure fits its row (the newest seconds and
// the x buttons stay in sight, the plot beside its control column, the tiles inside their row), the rows
// share the window's height, and the signals of a figure can be chosen on the page. A screenshot of each
// factory tab at 1920x1080 goes to the test artifacts.
import assert from "node:assert/strict";
import path from "node:path";

import { scaled, showTab } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";


// Adds a tab from its template in front of the first row's tabs and shows it.
async function addTab(page, template, label) {
    await page.evaluate((t) => {
        const row = document.querySelector("ul.tab").id.slice(0, -"tw".length);
        window.qo.send(`?action=command&id=${row}&format=tabadd&data=${t},0`);
    }, template);
    await page.locator("li.tabselect label", { hasText: label }).waitFor({ state: "visible" });
    await showTab(page, label);
}

// The plot of the shown Plotter once the server laid it out for the window.
async function plotLaidOut(page) {
    await page.waitForFunction(() => [...document.querySelectorAll(".qo-figure svg")]
        .some((svg) => svg.getBoundingClientRect().width > 0));
}

// What overflows, as the user would see it: a shown figure or tile list that reaches beyond its row, a plot
// that covers its control column or is cut at the bottom, a control column that scrolls sideways, and the
// page itself needing a scroll bar.
function findOverflows() {
    {
        const found = [];
        const shown = (element) => element.getClientRects().length > 0;
        const box = (element) => element.getBoundingClientRect();
        for (const figure of document.querySelectorAll(".qo-figure, .qo-numerical")) {
            if (!shown(figure)) {
                continue;
            }
            const row = box(figure.closest(".row"));
            const controls = figure.querySelector(".qo-figure-controls");
            for (const part of [figure, ...figure.querySelectorAll("svg.qo-plot, ul.num-plotlist > li")]) {
                const own = box(part);
                if (own.width > 0 && own.right > row.right + 0.5) {
                    found.push(`${part.id || part.className.baseVal || part.className} ends at ${own.right}, its row at ${row.right}`);
                }
            }
            for (const svg of figure.querySelectorAll(":scope > div > svg")) {
                const own = box(svg);
                if (controls && own.left < box(controls).right - 0.5) {
                    found.push(`the plot begins at ${own.left}, inside its control column (to ${box(controls).right})`);
                }
                if (own.bottom > row.bottom + 0.5) {
                    found.push(`the plot ends at ${own.bottom}, below its row (${row.bottom})`);
                }
            }
            if (controls && controls.scrollWidth > controls.clientWidth + 1) {
                found.push(`the control column scrolls sideways (${controls.scrollWidth} > ${controls.clientWidth})`);
            }
        }
        const page = document.scrollingElement;
        if (page.scrollWidth > window.innerWidth || page.scrollHeight > window.innerHeight) {
            found.push(`the page scrolls: ${page.scrollWidth}x${page.scrollHeight} in ${window.innerWidth}x${window.innerHeight}`);
        }
        return found;
    }
}

function overflows(page) {
    return page.evaluate(findOverflows);
}

// The overflows once the server has laid the page out for the window (or what is left after a while).
async function settledOverflows(page) {
    await page.waitForFunction(`(${findOverflows.toString()})().length === 0`, undefined,
                               { timeout: scaled(5000) }).catch(() => {});
    return overflows(page);
}

// The rows' share of the window: where the lowest row's separator ends, as a part of the window's height.
function rowsReach() {
    const separators = [...document.querySelectorAll(".separator-evt")];
    return Math.max(...separators.map((s) => s.getBoundingClientRect().bottom)) / window.innerHeight;
}

// Once the server has shared the new height out (or what there is after a while).
async function settledReach(page) {
    await page.waitForFunction(`(${rowsReach.toString()})() > 0.85`, undefined, { timeout: scaled(5000) })
        .catch(() => {});
    return page.evaluate(rowsReach);
}

const screens = [{ width: 1600, height: 900 }, { width: 1920, height: 1080 }];

export const tests = [
    {
        // The rows take the window's height less one header line: the longest texts the header shows (a data
        // server that does not answer) are cut, the names beside them keep one line.
        name: "the header keeps one line at 1280x900 and 125 % while it tells that the data server does not answer",
        timeoutMs: 90000,
        async run({ environment }) {
            const page = await environment.newPage({ viewport: { width: 1024, height: 720 }, deviceScaleFactor: 1.25 });
            try {
                await openDevicePage(page, environment);
                const header = () => page.evaluate(() => ({
                    height: Math.round(document.getElementById("qoHeader").getBoundingClientRect().height),
                    page: document.scrollingElement.scrollHeight,
                }));
                const calm = await header();
                await page.evaluate(() => {
                    const server = document.getElementById("qoDataServer");
                    server.setAttribute("data-value", "not answering");
                    server.textContent = "not answering";
                    document.getElementById("qoStatus").textContent =
                        "The data server 127.0.0.1:35355 does not answer: a reply is more than 4 s late.";
                });
                assert.deepEqual(await header(), { height: calm.height, page: 720 }, `the header was ${JSON.stringify(calm)}`);
            } finally {
                await page.close();
            }
        },
    },
    {
        name: "at 1600x900 and 1920x1080 every figure fits its row and the rows share the window's height",
        timeoutMs: 90000,
        contextOptions: { viewport: screens[0] },
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await showTab(page, "Plotter");
            await addTab(page, "tab-numerical.html", "Numerical");
            await page.locator("ul.num-plotlist > li").first().waitFor({ state: "visible", timeout: scaled(15000) });
            // A long list of shown signals, as a user who chose many has.
            const many = [0, 1, 2, 3].flatMap((i) => ["r", "theta", "x", "y"].map((s) => `/${device}/demods/${i}/sample.${s}`));
            await page.evaluate(([p, v]) => window.qo.send(`?action=set&path=${p}&id=mainframe&format=string&data=${v}`),
                                [await page.locator("[data-qopath$='plot/signalselect']").first().getAttribute("data-qopath"),
                                 many.join(",")]);
            for (const screen of screens) {
                await page.setViewportSize(screen);
                const reach = await settledReach(page);
                assert.ok(reach > 0.85 && reach <= 1, `the rows end at ${Math.round(reach * 100)} % of the window's height`);
                for (const tab of ["Numerical", "Plotter"]) {
                    await showTab(page, tab);
                    if (tab === "Plotter") {
                        await plotLaidOut(page);
                    }
                    const faults = await settledOverflows(page);
                    await page.screenshot({ path: path.join(artifactDir, `layout-${tab}-${screen.width}x${screen.height}.png`) });
                    assert.deepEqual(faults, [], `${tab} at ${screen.width}x${screen.height}`);
                }
            }
        },
    },
    {
        name: "a screenshot of each factory tab at 1920x1080",
        timeoutMs: 90000,
        contextOptions: { viewport: screens[1] },
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            for (const tab of factoryTabs) {
                await showTab(page, tab);
                // The shown tab's content has arrived: its page holds more than an empty frame.
                await page.waitForFunction((text) => {
                    const button = [...document.querySelectorAll("li.tabselect.selected")].find((li) => li.textContent === text);
                    const frame = button && document.getElementById(button.id + "f");
                    return frame && frame.querySelector("input, select, svg, table, [data-qoclass]");
                }, tab);
                if (tab === "Plotter") {
                    await plotLaidOut(page);
                }
                await page.screenshot({ path: path.join(artifactDir, `factory-tab-${tab}.png`) });
                assert.deepEqual(await settledOverflows(page), [], tab);
            }
        },
    },
    {
        name: "the Plotter's signal groups and the Numerical tab's Manual tree let the user choose signals",
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await showTab(page, "Plotter");
            const groups = page.locator("[data-qoclass=grouptree]");
            await page.waitForFunction(() => [...document.querySelectorAll("[data-qoclass=grouptree] li.qo-signal")]
                .some((li) => li.getClientRects().length > 0));
            assert.ok((await groups.first().textContent()).includes("[Drop signal here for new group]"));

            await addTab(page, "tab-numerical.html", "Numerical");
            const tree = page.locator(".qo-numerical-signals");
            assert.equal(await tree.isVisible(), false, "a preset shows no tree");
            const preset = page.locator("select[data-qopath$='num/preset']");
            await preset.evaluate((select) => {
                select.value = "man";
                select.dispatchEvent(new Event("change", { bubbles: true }));
            });
            await tree.waitFor({ state: "visible" });
            await page.waitForFunction(() => document.querySelectorAll(".qo-numerical-signals li.qo-tree-leaf[data-key]").length > 0);
            await page.screenshot({ path: path.join(artifactDir, "numerical-manual.png") });
            const tiles = () => page.locator("ul.num-plotlist > li.numplot").count();
            const before = await tiles();
            // The leaf of demodulator 2's X, its folders opened with the mouse.
            const key = `/${device}/demods/1/sample.x`;
            const leaf = page.locator(`.qo-numerical-signals li.qo-tree-leaf[data-key="${key}"]`);
            for (let i = 0; i < 10 && !(await leaf.isVisible()); ++i) {
                await page.locator(`.qo-numerical-signals li.qo-tree-folder:not([aria-expanded="true"]):has(li[data-key="${key}"])`)
                    .first().locator(":scope > .qo-tree-label").click({ timeout: 2000 }).catch(() => {});
            }
            await leaf.locator("input[type=checkbox]").click();
            await page.waitForFunction((n) => document.querySelectorAll("ul.num-plotlist > li.numplot").length === n + 1, before);
        },
    },
];
