// The user guide's first measurement, click by click at a laptop's window: start the simulator's KX2 from
// the session dialog, switch the drive and demodulator 1 on in the Lock-in tab, watch R in the Plotter,
// sweep across the resonance, save the sweep and find its file in the Files tab. The screenshots it
// leaves (guide-*.png) are the ones the guide shows.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import path from "node:path";
import { scaled, showTab } from "../harness.mjs";
import { showGroup } from "./columns.test.mjs";
import { device, factoryTabs } from "./devicepage.test.mjs";

const deviceRows = "#dialogDevicesBody tr[data-action=devicerowsel]";

// Each tab has its own copy of a control: the one a user types into is the one in view.
async function enter(page, selector, text) {
    const field = page.locator(`${selector}:visible`).first();
    await field.fill(text);
    await field.press("Enter");
}

// A select as a user sets it, then the value the instrument reports back.
async function choose(page, nodePath, value) {
    const select = page.locator(`select[data-qopath="${nodePath}"]:visible`).first();
    await select.selectOption(value);
    await page.waitForFunction(([p, v]) => [...document.querySelectorAll(`select[data-qopath="${p}"]`)]
        .some((shown) => shown.offsetParent !== null && shown.value === v),
                               [nodePath, value], { timeout: scaled(20000) });
}

function filesBelow(folder) {
    return readdirSync(folder, { recursive: true }).map(String);
}

export const tests = [
    {
        name: "the first measurement of the user guide: connect, watch R, sweep the resonance, save, find the file",
        timeoutMs: 300000,
        contextOptions: { viewport: { width: 1280, height: 900 } },
        async run({ environment, page, artifactDir }) {
            const shot = (name) => page.screenshot({ path: path.join(artifactDir, `guide-${name}.png`) });

            await page.goto(environment.url("/"));
            await page.waitForFunction((s) => document.querySelectorAll(s).length > 0, deviceRows);
            await shot("session-dialog");
            await page.locator(deviceRows).filter({ hasText: device }).first().click();
            await page.click("#seshDialogStartDefault");
            await page.waitForFunction((serial) => document.querySelector("#footer .footer-device")?.textContent === serial,
                                       device, { timeout: scaled(30000) });
            // The factory layout's tabs arrive one per update: a user waits for the page to be whole.
            await page.waitForFunction((count) => document.querySelectorAll("li.tabselect").length >= count,
                                       factoryTabs.length, { timeout: scaled(30000) });

            await showTab(page, "Oscillators");
            await enter(page, `input[data-qopath="/${device}/oscs/0/freq"]`, "100k");
            await showTab(page, "Lock-in");
            // A laptop's window leaves no room for the amplitude columns: the user shows them first.
            await showGroup(page, "outamp");
            await choose(page, `/${device}/demods/0/enable`, "1");
            await enter(page, `input[data-qopath="/local/${device}/sigouts/0/amplitudes/0"]`, "0.5");
            await choose(page, `/${device}/sigouts/0/enables/0`, "1");
            await choose(page, `/${device}/sigouts/0/on`, "1");
            await shot("lockin");

            // The Plotter draws demodulator 1's R as it streams, as a raster image in its plot.
            await showTab(page, "Plotter");
            await page.waitForFunction(() => [...document.querySelectorAll('[id$="cfplotp0"] image')]
                .some((image) => (image.getAttribute("href") || image.getAttribute("xlink:href") || "").length > 0),
                                       null, { timeout: scaled(30000) });
            await shot("plotter");

            await showTab(page, "Sweeper");
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            await enter(page, `[id="${figureId}start"]`, "90k");
            await enter(page, `[id="${figureId}stopvalue"]`, "110k");
            await enter(page, `[id="${figureId}points"]`, "100");
            await page.locator(`[id="${figureId}run"]`).click();
            await page.waitForFunction((id) => document.getElementById(`${id}progress`)?.textContent.trim() === "100",
                                       figureId, { timeout: scaled(120000) });
            await page.waitForFunction((id) => document.querySelectorAll(`[id="${id}sweephistorylist"] > tr`).length > 0,
                                       figureId, { timeout: scaled(20000) });
            await shot("sweeper");

            const data = path.join(environment.servers.folder, "data");
            const before = new Set(filesBelow(data));
            await page.locator(`[id="${figureId}save"]`).click();
            let saved;
            for (let waited = 0; !saved && waited < scaled(20000); waited += 200) {
                await page.waitForTimeout(200);
                saved = filesBelow(data).find((file) => file.endsWith(".mat") && !before.has(file));
            }
            assert.ok(saved, "Save wrote no MAT file");

            // The file manager lists the saved file in its folder.
            await showTab(page, "Files");
            const parts = saved.split(path.sep);
            for (const folder of parts.slice(0, -1)) {
                await page.locator("[data-qoclass=filetree] .qo-tree-label", { hasText: folder }).first().click();
            }
            const name = parts[parts.length - 1];
            await page.waitForFunction((n) => [...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
                .some((tr) => tr.textContent.includes(n)), name, { timeout: scaled(20000) });
            await shot("files");
        },
    },
];
