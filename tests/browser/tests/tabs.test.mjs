// The device page arranged by hand: tabs dragged from the side bar onto a row, within a row and to another
// row, closed with their cross, rows added and closed, a row made taller, and the window's size reaching the
// server. Everything is done with the mouse; the server's view is read back where the page alone could
// not tell it.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { showTab } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";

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

// The labels of a row's tab buttons, in the order the page shows them.
function rowLabels(page, row) {
    return page.locator(`#${row}tw > li.tabselect label`).allTextContents();
}

function waitForRowLabels(page, row, labels) {
    return page.waitForFunction(([r, expected]) => {
        const shown = [...document.querySelectorAll(`#${r}tw > li.tabselect label`)].map((l) => l.textContent);
        return JSON.stringify(shown) === JSON.stringify(expected);
    }, [row, labels]);
}

// The shown tab of a row: its button is selected and its frame is the one that is shown.
async function shownTab(page, row) {
    return page.evaluate((r) => {
        const selected = [...document.querySelectorAll(`#${r}tw > li.tabselect.selected`)];
        const frames = [...document.querySelectorAll(`#${r}pf > .tab-content.show`)];
        return { buttons: selected.map((b) => b.textContent), frames: frames.map((f) => f.id) };
    }, row);
}

const sideBarEntry = (template) => `#sidebar [data-qopath="${template}"]`;

// A drag with the mouse from the middle of one element to a point given relative to another's box.
async function drag(page, source, target, where) {
    const from = await page.locator(source).boundingBox();
    const to = await page.locator(target).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 5, from.y + from.height / 2 + 5, { steps: 2 });
    const point = where(to);
    await page.mouse.move(point.x, point.y, { steps: 5 });
    await page.mouse.up();
}

const leftEdge = (box) => ({ x: box.x + 3, y: box.y + box.height / 2 });
const rightOf = (box) => ({ x: box.x + box.width + 8, y: box.y + box.height / 2 });

// The full markup of a row as the server has it now: the whole page is sent again.
async function rowFromServer(page, row) {
    await page.evaluate((r) => { document.getElementById(r).qoStale = true; }, row);
    await page.evaluate(() => window.qo.send("?action=command&id=mainframe&format=rerender"));
    await page.waitForFunction((r) => document.getElementById(r) && !document.getElementById(r).qoStale, row);
}

async function factoryRows(page) {
    const demods = await tabPlace(page, "Demodulators");
    const inputs = await tabPlace(page, "Inputs");
    assert.equal(demods.column, inputs.column, "the factory layout has one column");
    assert.notEqual(demods.row, inputs.row, "the factory layout has two rows");
    return { column: demods.column, top: demods.row, bottom: inputs.row };
}

export const tests = [
    {
        name: "a tab dragged from the side bar lands where it is dropped and is shown",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const { bottom } = await factoryRows(page);
            const inputs = await tabPlace(page, "Inputs");

            await drag(page, sideBarEntry("tab-oscs.html"), `#${inputs.tab}`, leftEdge);
            await waitForRowLabels(page, bottom, ["Oscillators", "Inputs", "Outputs", "Aux Out", "Device", "Files", "Config", "Plotter", "Spectrum", "Scope", "Trigger"]);
            const added = await page.locator(`#${bottom}tw > li.tabselect`).first().getAttribute("id");
            assert.deepEqual(await shownTab(page, bottom), { buttons: ["Oscillators"], frames: [`${added}f`] });
            // The new tab's page talks to the instrument like the others.
            await page.locator(`#${added}f input[data-qopath="/${device}/oscs/0/freq"]`).waitFor({ state: "visible" });
            assert.equal(await page.locator("li.tab-placeholder:visible").count(), 0);
        },
    },
    {
        // The server sends a control's value only while its page is shown, and a row that takes a tab is
        // drawn again whole, hidden pages too.
        name: "a hidden tab whose row takes a new tab shows its controls' values the moment it is shown again",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const { bottom } = await factoryRows(page);
            const config = await tabPlace(page, "Config");
            await showTab(page, "Config");
            await page.waitForFunction((frame) => document.querySelector(`#${frame} input[data-qopath="/local/dynamiclilayout"]`)
                ?.hasAttribute("data-qolast"), `${config.tab}f`);
            // What each control of the tab shows, read in the page's turn that clicked a tab button (or none).
            const controlsShown = (frame, click) => page.evaluate(([f, c]) => {
                if (c) {
                    document.querySelector(c).click();
                }
                return Object.fromEntries([...document.querySelectorAll(`#${f} input[id][data-qopath], #${f} select[id][data-qopath]`)]
                    .map((control) => [control.id, control.type === "checkbox" ? control.checked : control.value]));
            }, [frame, click]);
            const before = await controlsShown(`${config.tab}f`);
            assert.equal(before[`${config.tab}p1cfcfgdynamiclayout`], true, "the rule of the columns is on");

            await showTab(page, "Inputs");
            await page.evaluate((frame) => { document.getElementById(frame).qoBefore = true; }, `${config.tab}f`);
            // The server takes the tab selection before the new tab: the Config tab is hidden when the row is
            // drawn again.
            await drag(page, sideBarEntry("tab-oscs.html"), `#${(await tabPlace(page, "Inputs")).tab}`, leftEdge);
            await waitForRowLabels(page, bottom, ["Oscillators", "Inputs", "Outputs", "Aux Out", "Device", "Files", "Config", "Plotter", "Spectrum", "Scope", "Trigger"]);
            assert.equal(await page.evaluate((frame) => document.getElementById(frame).qoBefore, `${config.tab}f`), undefined,
                         "the Config tab's page was drawn again");

            assert.deepEqual(await controlsShown(`${config.tab}f`, `#${config.tab} label`), before,
                             "the Config tab's controls as it is shown, before the server answers");
        },
    },
    {
        name: "a tab dragged within its row changes the order, and the server keeps that order",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const { top } = await factoryRows(page);
            const demods = await tabPlace(page, "Demodulators");
            const oscs = await tabPlace(page, "Oscillators");

            // Right of the last tab, then back in front of the first.
            await drag(page, `#${demods.tab}`, `#${oscs.tab}`, rightOf);
            await waitForRowLabels(page, top, ["Oscillators", "Demodulators", "Lock-in", "Sweeper"]);
            await drag(page, `#${demods.tab}`, `#${oscs.tab}`, leftEdge);
            await waitForRowLabels(page, top, ["Demodulators", "Oscillators", "Lock-in", "Sweeper"]);
            await drag(page, `#${oscs.tab}`, `#${demods.tab}`, leftEdge);
            await waitForRowLabels(page, top, ["Oscillators", "Demodulators", "Lock-in", "Sweeper"]);

            await rowFromServer(page, top);
            assert.deepEqual(await rowLabels(page, top), ["Oscillators", "Demodulators", "Lock-in", "Sweeper"]);
            // The tabs stay the same tabs: a reorder builds nothing new.
            assert.deepEqual(await tabPlace(page, "Demodulators"), demods);
        },
    },
    {
        name: "a tab dragged to another row moves there with its page and closes with its cross",
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            const { top, bottom } = await factoryRows(page);
            const inputs = await tabPlace(page, "Inputs");
            const oscs = await tabPlace(page, "Oscillators");

            await drag(page, `#${inputs.tab}`, `#${oscs.tab}`, leftEdge);
            await waitForRowLabels(page, top, ["Demodulators", "Inputs", "Oscillators", "Lock-in", "Sweeper"]);
            assert.deepEqual(await rowLabels(page, bottom), ["Outputs", "Aux Out", "Device", "Files", "Config", "Plotter", "Spectrum", "Scope", "Trigger"]);
            // The same tab, now in the top row and shown there, its page with it.
            assert.deepEqual(await tabPlace(page, "Inputs"), { ...inputs, row: top });
            assert.deepEqual(await shownTab(page, top), { buttons: ["Inputs"], frames: [`${inputs.tab}f`] });
            await page.locator(`#${top}pf #${inputs.tab}f [data-qopath^="/${device}/sigins/0/"]`).first()
                .waitFor({ state: "visible" });
            await page.screenshot({ path: path.join(artifactDir, "tab-moved.png"), fullPage: true });

            // Closing the shown tab shows the first of the row.
            await page.locator(`#${inputs.tab} .tabclose`).click();
            await waitForRowLabels(page, top, ["Demodulators", "Oscillators", "Lock-in", "Sweeper"]);
            assert.equal(await page.locator(`#${inputs.tab}`).count(), 0);
            assert.deepEqual(await shownTab(page, top), { buttons: ["Demodulators"], frames: [`${(await tabPlace(page, "Demodulators")).tab}f`] });
            await rowFromServer(page, top);
            assert.deepEqual(await rowLabels(page, top), ["Demodulators", "Oscillators", "Lock-in", "Sweeper"]);
        },
    },
    {
        name: "Add Row adds an empty row that takes a tab from the side bar; its cross closes it",
        // Tall enough for the side bar and the third row to be in sight together.
        contextOptions: { viewport: { width: 1280, height: 1200 } },
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const { column, top, bottom } = await factoryRows(page);
            const rows = () => page.evaluate((c) => [...document.getElementById(c).children].map((r) => r.id), column);

            await page.locator(`#${top}fr .tabaddrow`).click();
            await page.waitForFunction((c) => document.getElementById(c).children.length === 3, column);
            const [first, second, added] = await rows();
            assert.deepEqual([first, second], [top, bottom]);
            assert.deepEqual(await rowLabels(page, added), []);

            await drag(page, sideBarEntry("tab-inputs.html"), `#${added}tw`, leftEdge);
            await waitForRowLabels(page, added, ["Inputs"]);

            await page.locator(`#${added}fr .tabrowclose`).click();
            await page.waitForFunction((c) => document.getElementById(c).children.length === 2, column);
            assert.deepEqual(await rows(), [top, bottom]);
            assert.deepEqual(await page.locator("li.tabselect label").allTextContents(), factoryTabs);
        },
    },
    {
        name: "dragging the bar below a row makes it taller, and never lower than its tallest tab",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            const { top } = await factoryRows(page);
            const height = () => page.locator(`#${top}pf`).getAttribute("style");
            const before = Number(/height:(\d+)px;/.exec(await height())[1]);
            const bar = page.locator(`#${top} > .separator-evt`);

            const box = await bar.boundingBox();
            await page.mouse.move(box.x + box.width / 2, box.y + 2);
            await page.mouse.down();
            await page.mouse.move(box.x + box.width / 2, box.y + 62, { steps: 4 });
            await page.mouse.up();
            // The height the page shows now is the one the server sent back.
            await page.waitForFunction(([r, h]) => document.getElementById(`${r}pf`).getAttribute("style") === h,
                                       [top, `height:${before + 60}px;`]);

            const moved = await bar.boundingBox();
            await page.mouse.move(moved.x + moved.width / 2, moved.y + 2);
            await page.mouse.down();
            await page.mouse.move(moved.x + moved.width / 2, 0, { steps: 4 });
            await page.mouse.up();
            // The demodulators' tab needs 250 units (its rule's minHeight): the row stops there.
            await page.waitForFunction(([r, h]) => document.getElementById(`${r}pf`).getAttribute("style") === h,
                                       [top, "height:250px;"]);
        },
    },
    {
        name: "the window's width reaches the server, which shows the lock-in columns that fit",
        async run({ environment, page }) {
            // What the server made of the width is read from the layout it saves; the page sends a new
            // width a moment after the window changed, so the layout is saved until it shows the change.
            let saves = 0;
            async function saveLayout() {
                const name = `layout${++saves}`;
                await page.evaluate((file) => {
                    window.qo.send(`?action=set&path=/local/settingsfile&id=mainframe&format=string&data=${file}`);
                    window.qo.send("?action=set&path=/local/settingsui&id=mainframe&format=int&data=1");
                    window.qo.send("?action=set&path=/local/settingsdevice&id=mainframe&format=int&data=0");
                    window.qo.send("?action=set&path=/local/settingssave&id=mainframe&format=int&data=1");
                }, name);
                const file = path.join(environment.servers.folder, "setting", `${name}.xml`);
                for (let waited = 0; !existsSync(file) || !readFileSync(file, "utf8").includes("</settings>");
                     waited += 100) {
                    assert.ok(waited < 10000, `${file} was not written`);
                    await new Promise((resolve) => setTimeout(resolve, 100));
                }
                const text = readFileSync(file, "utf8");
                const column = (key) => Number(new RegExp(`<${key}>(-?\\d+)</${key}>`).exec(text)?.[1]);
                return { trigger: column("trigcol"), signalOutput: column("sigoutcol") };
            }
            async function savedColumnsBecome(expected) {
                let saved;
                for (let attempt = 0; attempt < 20; ++attempt) {
                    saved = await saveLayout();
                    if (saved.trigger === expected.trigger && saved.signalOutput === expected.signalOutput) {
                        return;
                    }
                }
                assert.deepEqual(saved, expected);
            }

            await page.setViewportSize({ width: 1800, height: 900 });
            await openDevicePage(page, environment);
            await savedColumnsBecome({ trigger: 1, signalOutput: 1 });

            // A narrow window hides the lock-in columns, the trigger column first.
            await page.setViewportSize({ width: 900, height: 900 });
            await savedColumnsBecome({ trigger: 0, signalOutput: 0 });
        },
    },
];
