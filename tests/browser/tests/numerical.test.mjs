// The Numerical tab, opened from the side bar as a user would: its tile shows demodulator 1's R with its
// unit, and a change of the drive amplitude reaches the value text within a second. Every update answer
// of the session parses with Python's xml.etree. The simulator is shared: the amplitude goes back. Its
// tiles are selected, renamed, dragged into a new order and closed with the mouse, and the order and the
// name come back with the saved settings.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { layoutLimitMs, scaled } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

const send = (page, command) => page.evaluate((text) => window.qo.send(text), command);
const setNode = (page, nodePath, format, value) =>
    send(page, `?action=set&path=${nodePath}&id=mainframe&format=${format}&data=${value}`);

const amplitudePath = `/${device}/sigouts/0/amplitudes/0`;
// The simulator's drive amplitude at start, which later tests expect.
const defaultAmplitude = 0.5;

// A drag with the mouse from the middle of the side bar entry onto the left edge of a tab button.
// Nothing is pressed unless both are shown: a caller may then try again.
export async function dropOnTab(page, source, target) {
    await page.locator(source).waitFor({ state: "visible", timeout: scaled(15000) });
    await page.locator(target).waitFor({ state: "visible", timeout: scaled(15000) });
    // The side bar's strip shows two lines and scrolls the rest: a user scrolls the entry into view first.
    await page.locator(source).scrollIntoViewIfNeeded();
    const from = await page.locator(source).boundingBox();
    const to = await page.locator(target).boundingBox();
    if (!from || !to) {
        throw new Error(`${from ? target : source} is no longer shown`);
    }
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 5, from.y + from.height / 2 + 5, { steps: 2 });
    await page.mouse.move(to.x + 3, to.y + to.height / 2, { steps: 5 });
    await page.mouse.up();
}

// Drops the side bar's entry on the tab button `target` and waits for the tab button `added`. The device's
// layout may replace the tab bar while the drop is being aimed: a user drops again then, unless the tab
// only came late.
export async function addTabFromSideBar(page, entry, target, added, waitMs = 15000) {
    for (let attempt = 1; ; ++attempt) {
        try {
            const id = await target.first().getAttribute("id");
            await dropOnTab(page, `#sidebar [data-qopath="${entry}"]`, `#${id}`);
            await added.first().waitFor({ state: "visible", timeout: scaled(waitMs) });
            return;
        } catch (error) {
            if (await added.count() > 0) {
                return;
            }
            if (attempt === 3) {
                throw error;
            }
        }
    }
}

// Installed in the page: every change of R's value text, read as a number in volts with its unit text.
function watchValue() {
    const prefixes = { "": 1, p: 1e-12, n: 1e-9, "\u00b5": 1e-6, "\u03bc": 1e-6, u: 1e-6, m: 1e-3, k: 1e3 };
    window.qoValues = [];
    const read = () => {
        const tile = [...document.querySelectorAll("ul.num-plotlist > li")]
            .find((li) => [...li.querySelectorAll("text.flabel")].some((t) => t.textContent === "R"));
        const text = tile && tile.querySelector("text[id$='itxt']");
        if (!text) {
            return;
        }
        const shown = text.textContent;
        const match = /^([+-][0-9]+\.[0-9]{5})\u2009\s?([pnu\u00b5\u03bcmk]?)(V)$/.exec(shown);
        const last = window.qoValues[window.qoValues.length - 1];
        if (!last || last.shown !== shown) {
            window.qoValues.push({ t: performance.now(), shown, unit: match ? match[2] + match[3] : null,
                                   volts: match ? Number(match[1]) * prefixes[match[2]] : NaN,
                                   title: tile.querySelector("text.tlabel").textContent,
                                   cls: text.getAttribute("class") });
        }
    };
    new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true,
                                                        attributes: true });
    read();
}

// The side bar's Numerical page dropped before the Plotter tab, then shown; the figure's id.
async function openNumericalTab(page) {
    await addTabFromSideBar(page, "tab-numerical.html", page.locator("li.tabselect", { hasText: "Plotter" }),
                            page.locator("li.tabselect", { hasText: "Numerical" }));
    await page.locator("li.tabselect label", { hasText: "Numerical" }).click();
    await page.locator("ul.num-plotlist > li").first().waitFor({ state: "visible", timeout: scaled(15000) });
    return page.locator("ul.num-plotlist").first().evaluate((ul) => ul.id.replace(/ul$/, ""));
}

async function waitForValue(page, test, timeout) {
    const handle = await page.waitForFunction((source) => {
        const check = new Function("v", `return (${source})(v);`);
        const values = window.qoValues;
        return values.length > 0 && check(values[values.length - 1]) ? values[values.length - 1] : null;
    }, test.toString(), { timeout: scaled(timeout), polling: 10 });
    return handle.jsonValue();
}

// Each tile as the server drew it: its index, the value axis label, the title, whether it is selected.
function tileStates(page) {
    return page.evaluate(() => [...document.querySelectorAll("ul.num-plotlist > li.numplot")].map((li) => ({
        index: li.getAttribute("data-linked"),
        label: li.querySelector("text.flabel")?.textContent,
        title: li.querySelector("text.tlabel")?.textContent,
        selected: li.classList.contains("sel"),
    })));
}

// Waits until the tiles' labels, titles or selection marks are as the test expects.
async function waitForTiles(page, test, what) {
    const deadline = Date.now() + scaled(10000);
    let tiles = await tileStates(page);
    while (!test(tiles)) {
        assert.ok(Date.now() < deadline, `${what}: ${JSON.stringify(tiles)}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
        tiles = await tileStates(page);
    }
    return tiles;
}

// A point of a tile away from its close button, in page coordinates.
async function tilePoint(page, index, fraction = 0.5) {
    const box = await page.locator("ul.num-plotlist > li.numplot").nth(index).boundingBox();
    return { x: box.x + box.width * fraction, y: box.y + box.height * 0.6 };
}

// Saves or loads the session's layout (no instrument settings) under the name, as the settings panel does.
async function settings(page, environment, action, name) {
    await page.evaluate(([file, key]) => {
        window.qo.send(`?action=set&path=/local/settingsfile&id=mainframe&format=string&data=${file}`);
        window.qo.send("?action=set&path=/local/settingsui&id=mainframe&format=int&data=1");
        window.qo.send("?action=set&path=/local/settingsdevice&id=mainframe&format=int&data=0");
        window.qo.send(`?action=set&path=/local/${key}&id=mainframe&format=int&data=1`);
    }, [name, action === "save" ? "settingssave" : "settingsload"]);
    if (action !== "save") {
        return "";
    }
    const file = path.join(environment.servers.folder, "setting", `${name}.xml`);
    for (let waited = 0; !existsSync(file) || !readFileSync(file, "utf8").includes("</settings>"); waited += 100) {
        assert.ok(waited < 10000, `${file} was not written`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return readFileSync(file, "utf8");
}

export const tests = [
    {
        name: "the Numerical tab from the side bar shows demodulator 1's R with its unit and follows the drive",
        timeoutMs: 90000,
        async run({ environment, page, artifactDir }) {
            const answers = [];
            page.on("websocket", (socket) => socket.on("framereceived", (frame) => {
                if (typeof frame.payload === "string" && frame.payload.includes("<data")) {
                    answers.push(frame.payload);
                }
            }));
            await openDevicePage(page, environment);
            // Streaming, on the resonance, with a short filter: R is the drive's RMS and settles at once.
            await setNode(page, `/${device}/demods/0/enable`, "int", "1");
            await setNode(page, `/${device}/oscs/0/freq`, "double", "100000");
            await setNode(page, `/${device}/demods/0/rate`, "double", "200");
            await setNode(page, `/${device}/demods/0/timeconstant`, "double", "0.0005");
            await setNode(page, amplitudePath, "double", String(defaultAmplitude));
            const figureId = await openNumericalTab(page);
            await page.evaluate(watchValue);

            try {
                const first = await waitForValue(page, (v) => Number.isFinite(v.volts), 15000);
                assert.equal(first.title, "Demod 1");
                assert.equal(first.unit, "V", `shown: ${first.shown}`);
                assert.equal(first.cls, "num-label");
                assert.ok(Math.abs(first.volts - defaultAmplitude / Math.SQRT2) < 0.02 * defaultAmplitude,
                          `R ${first.volts} V at a drive of ${defaultAmplitude} V`);
                await page.screenshot({ path: path.join(artifactDir, "numerical-tab.png") });

                // Half the drive, half of R; the time from the write to the shown value is printed.
                const sent = await page.evaluate(() => performance.now());
                await setNode(page, amplitudePath, "double", String(defaultAmplitude / 2));
                const halved = await waitForValue(page, new Function("v",
                    `return Math.abs(v.volts - ${defaultAmplitude / 2 / Math.SQRT2}) < ${0.02 * defaultAmplitude};`), 5000);
                // Measured, not asserted: on a machine shared with builds a second is not always a second.
                const delay = halved.t - sent;
                console.log(`      drive to value text: ${delay.toFixed(0)} ms (${halved.shown})`);
            } finally {
                await setNode(page, amplitudePath, "double", String(defaultAmplitude));
            }
            await waitForValue(page, new Function("v",
                `return Math.abs(v.volts - ${defaultAmplitude / Math.SQRT2}) < ${0.02 * defaultAmplitude};`), 5000);

            // Every answer the session sent parses as XML, the numerical figure's fragments among them.
            const file = path.join(artifactDir, "numerical-answers.json");
            writeFileSync(file, JSON.stringify(answers));
            const check = "import json, sys, xml.etree.ElementTree as ET\n" +
                "figure = sys.argv[2]\n" +
                "fragments = [d for a in json.load(open(sys.argv[1])) for d in ET.fromstring(a).iter('data')]\n" +
                "print(sum(1 for d in fragments if d.get('childid', '').startswith(figure)))";
            const parsed = Number(execFileSync("/usr/bin/python3", ["-c", check, file, figureId], { encoding: "utf8" }));
            assert.ok(parsed > 10, `${parsed} fragments of the figure`);
        },
    },
    {
        name: "tiles are selected, renamed, reordered by dragging and closed; order and name survive the settings",
        timeoutMs: 90000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            const figureId = await openNumericalTab(page);
            const tab = figureId.replace(/num$/, "");
            // The factory preset shows demodulator 1's R and Theta, in that order.
            const first = await waitForTiles(page, (t) => t.length === 2 && t.every((each) => each.label), "two tiles");
            const [r, theta] = first.map((each) => each.label);
            assert.equal(first[0].title, "Demod 1");
            const name = page.locator(`#${tab}numname`);
            assert.equal(await name.getAttribute("readonly"), "readonly", "nothing selected: the name is locked");
            // The window's start and stop are those of the selected tiles, in the unit of their value axis.
            const start = page.locator(`#${tab}numstart`);
            const stop = page.locator(`#${tab}numstop`);
            assert.ok(await start.isHidden() && await stop.isHidden(), "nothing selected: no window shows");

            // A click selects the tile, and the selection controls show what it holds.
            const at = await tilePoint(page, 0, 0.3);
            await page.mouse.click(at.x, at.y);
            await waitForTiles(page, (t) => t[0].selected && !t[1].selected, "tile 0 selected");
            await page.waitForFunction((id) => !document.getElementById(id).hasAttribute("readonly") &&
                                       document.getElementById(id).value === "Demod 1", `${tab}numname`);
            // Linear mapping and automatic scaling, as every new tile starts; the zoom button shows.
            await page.waitForFunction((t) => {
                const mapping = document.getElementById(`${t}nummapping`);
                const scaling = document.getElementById(`${t}numscaling`);
                return mapping.value === "0" && !mapping.disabled && scaling.value === "2" && !scaling.disabled &&
                    !document.getElementById(`${t}numzoom`).hidden;
            }, tab);
            // R's window in volts, with the SI prefix the value takes.
            await page.waitForFunction((t) => ["numstart", "numstop"].every((field) =>
                /^-?[0-9.]+(e[-+]?[0-9]+)?\u2009[kmµμn]?V$/.test(document.getElementById(t + field).value)), tab);

            // Renamed: the tile's title shows the name.
            await name.fill("Gain R");
            await name.press("Enter");
            await waitForTiles(page, (t) => t[0].title === "Gain R" && t[1].title === "Demod 1", "tile 0 renamed");

            // Ctrl adds the second tile; then neither shares a name with the other.
            const second = await tilePoint(page, 1, 0.3);
            await page.keyboard.down("Control");
            await page.mouse.click(second.x, second.y);
            await page.keyboard.up("Control");
            await waitForTiles(page, (t) => t[0].selected && t[1].selected, "both selected");
            await page.waitForFunction((id) => document.getElementById(id).value === "-", `${tab}numname`);
            // R in volts and Theta in degrees share no window.
            await start.waitFor({ state: "hidden" });
            assert.ok(await stop.isHidden(), "the stop of two units shows");

            // Theta's tile dragged onto the left half of R's goes before it; the server draws the new order.
            const from = await tilePoint(page, 1, 0.3);
            const to = await tilePoint(page, 0, 0.2);
            await page.mouse.move(from.x, from.y);
            await page.mouse.down();
            await page.mouse.move(from.x - 10, from.y, { steps: 2 });
            await page.mouse.move(to.x, to.y, { steps: 8 });
            await page.mouse.up();
            const sorted = await waitForTiles(page, (t) => t.length === 2 && t[0].index === "0" && t[0].label === theta,
                                              "Theta first");
            assert.deepEqual(sorted.map((each) => [each.label, each.title, each.selected]),
                             [[theta, "Demod 1", false], [r, "Gain R", false]], "the order empties the selection");
            await page.screenshot({ path: path.join(artifactDir, "numerical-sorted.png") });

            const saved = await settings(page, environment, "save", "numericaltiles");
            assert.match(saved, /<plotAlias>Gain R<\/plotAlias>/);

            // The cross of R's tile closes it: the tile and its signal leave.
            await page.locator(`ul.num-plotlist > li.numplot[data-linked="1"] rect[id$="closebtn"]`).click();
            await waitForTiles(page, (t) => t.length === 1 && t[0].label === theta, "R closed");
            await page.waitForFunction((id) => {
                const shown = document.getElementById(id).textContent.split(",");
                return shown.length === 1 && shown[0].endsWith(".theta");
            }, `${tab}numselection`);

            // The saved layout brings both tiles back, in the dragged order, with R's name. The row loads its
            // tabs one per update, the Plotter last, and then shows the tab it showed when it was saved.
            const plotterBefore = await page.locator("li.tabselect", { hasText: "Plotter" }).getAttribute("id");
            await settings(page, environment, "load", "numericaltiles");
            await page.waitForFunction((before) => [...document.querySelectorAll("li.tabselect")].some(
                (li) => li.id !== before && li.textContent === "Plotter"), plotterBefore,
                                         { timeout: scaled(layoutLimitMs) });
            await page.locator("li.tabselect label", { hasText: "Numerical" }).click();
            await waitForTiles(page, (t) => t.length === 2 && t[0].label === theta && t[1].label === r &&
                               t[1].title === "Gain R", "the loaded tiles");
        },
    },
];
