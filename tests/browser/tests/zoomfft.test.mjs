// The Spectrum tab as a user works with it, against a simulator of its own with an interferer tone beside
// the drive: the tone's peak stands at the simulator's offset and its level, read with a cursor, is the
// simulator's amplitude; averaging narrows the noise floor as 1/sqrt(n); the exported spectrum is numpy's
// FFT of the demodulator samples that a second client of the simulator recorded; the figure's settings
// come back from a saved settings file.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { ServerPair, layoutLimitMs, scaled, sourceDir } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

// V peak at the signal input, and Hz from oscillator 1 before the test moves it onto a bin.
const interferer = { amplitude: 0.01, offset: 1000 };
const rate = 13400;

const send = (page, fields) => page.evaluate((f) => window.qo.send(f), fields);
const setPath = (page, nodePath, format, value) =>
    send(page, { action: "set", path: nodePath, id: "mainframe", format, data: String(value) });

// The rows of the plot math panel: value in base units (the unit cell carries the SI prefix).
function readRows(panelId) {
    const prefixes = { "": 1, m: 1e-3, "\u00b5": 1e-6, "\u03bc": 1e-6, n: 1e-9, p: 1e-12, k: 1e3 };
    return [...document.querySelectorAll(`[id="${panelId}body"] > tr`)].map((row) => {
        const unit = (document.getElementById(`${row.id}unit`)?.textContent || "").trim();
        const base = ["Hz", "V"].find((u) => unit.endsWith(u));
        const prefix = base ? unit.slice(0, -base.length) : null;
        const text = (document.getElementById(`${row.id}val`)?.textContent || "").trim();
        return {
            operation: row.querySelector("select")?.selectedOptions[0]?.textContent || "",
            text, unit,
            value: text !== "" && prefix !== null && prefix in prefixes ? Number(text) * prefixes[prefix] : NaN,
        };
    });
}

async function rowsWhen(page, panelId, test, timeout = 20000) {
    const handle = await page.waitForFunction(([id, source, reader]) => {
        const rows = new Function(`return (${reader})`)()(id);
        return new Function("rows", `return (${source})(rows);`)(rows) ? rows : null;
    }, [panelId, test.toString(), readRows.toString()], { timeout: scaled(timeout), polling: 50 });
    return handle.jsonValue();
}

// A readout's number as the server sent it; the readout shows it with its unit.
const readout = (page, id) => page.evaluate((elementId) => Number(document.getElementById(elementId)?.getAttribute("data-qolast")),
                                            id);

async function addMathRow(page, figureId, selector, label) {
    await page.locator(`[id="${figureId}pmathsignalsel"]`).selectOption(String(selector));
    await page.waitForFunction(([id, text]) => [...(document.getElementById(id)?.options || [])]
        .some((o) => o.textContent === text), [`${figureId}pmathopsel`, label]);
    await page.locator(`[id="${figureId}pmathopsel"]`).selectOption({ label });
    await page.locator(`[id="${figureId}pmathadd"]`).click();
    await page.waitForTimeout(200);
}

async function openSpectrum(page, servers) {
    await openDevicePage(page, servers);
    await setPath(page, `/${device}/demods/0/enable`, "int", 1);
    await setPath(page, `/${device}/demods/0/rate`, "double", rate);
    // A filter flat over the span: the floor is the simulator's white noise.
    await setPath(page, `/${device}/demods/0/order`, "int", 1);
    await setPath(page, `/${device}/demods/0/timeconstant`, "double", 1e-5);
    await page.locator("li.tabselect label", { hasText: "Spectrum" }).click();
    const figureId = await page.locator("div.qo-figure[id$='zfft']").first().getAttribute("id");
    return { figureId, plotId: `${figureId}p0`, panelId: `${figureId}plotmath` };
}

// A simulator with the interferer and a web server of the test's own, and a fresh browser page.
async function withServers(environment, artifactDir, run) {
    const servers = await new ServerPair().start({
        simulatorArgs: ["--interferer", `${interferer.amplitude},${interferer.offset}`],
    });
    const context = await environment.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    try {
        await run(servers, page);
    } catch (error) {
        await page.screenshot({ path: path.join(artifactDir, "spectrum-failed.png") }).catch(() => {});
        error.message += `\n${servers.serverOutput()}`;
        throw error;
    } finally {
        await context.close().catch(() => {});
        await servers.stop();
    }
}

const python = (script, ...args) =>
    execFileSync("/usr/bin/python3", [path.join(sourceDir, "tests", "browser", script), ...args], { encoding: "utf8" });

async function downloadText(page, trigger) {
    const [download] = await Promise.all([page.waitForEvent("download"), trigger()]);
    return readFileSync(await download.path(), "utf8");
}

// The Spectrum tab with 1024-point transforms and the rectangular window, whose bins a tone on a bin fills
// alone.
async function openRectangularSpectrum(page, servers) {
    const figure = await openSpectrum(page, servers);
    await page.locator(`[id="${figure.figureId}bit"]`).selectOption("10");
    await page.locator(`[id="${figure.figureId}window"]`).selectOption("0");
    return figure;
}

async function runSingle(page, figureId) {
    await page.locator(`[id="${figureId}single"]`).click();
    await singleFinished(page, figureId);
}

async function singleFinished(page, figureId) {
    await page.waitForFunction((id) => Number(document.getElementById(id)?.textContent) >= 100,
                               `${figureId}progress`, { timeout: scaled(20000) });
    await page.waitForTimeout(500);
}

async function exportSpectrum(page, plotId, file) {
    const text = await downloadText(page, () => page.evaluate((id) => window.qo.download(id, "savedata"), plotId));
    writeFileSync(file, text);
    return text;
}

// Save's one MAT file, once it is written.
async function saveSpectrum(page, servers, figureId) {
    await page.locator(`[id="${figureId}save"]`).click();
    const data = path.join(servers.folder, "data");
    let saved;
    for (let waited = 0; !saved && waited < scaled(20000); waited += 200) {
        await page.waitForTimeout(200);
        saved = readdirSync(data, { recursive: true }).find((name) => name.endsWith(".mat"));
    }
    assert.ok(saved, "no MAT file saved");
    return path.join(data, saved);
}

export const tests = [
    {
        name: "before the first spectrum both x cursors stand at the left end, -1000 Hz; the overlap field reaches the module",
        timeoutMs: 120000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                await page.setViewportSize({ width: 1280, height: 900 });
                const { plotId } = await openSpectrum(page, servers);
                // The second size lays the plot out anew: the cursors stay where they started.
                for (const screen of [{ width: 1280, height: 900 }, { width: 1366, height: 768 }]) {
                    await page.setViewportSize(screen);
                    await page.waitForTimeout(scaled(1000));
                    for (const cursor of ["c0x", "c1x"]) {
                        const label = `${plotId}${cursor}vt0`;
                        await page.waitForSelector(`[id="${label}"]`, { state: "attached", timeout: scaled(20000) });
                        const text = await page.locator(`[id="${label}"]`).textContent();
                        const [, number, kilo] = text.match(/^X[12]:\s*(-?[0-9.]+)\s*(k?)Hz$/) || [];
                        assert.equal(Number(number) * (kilo ? 1000 : 1), -1000, `${cursor} reads "${text}"`);
                    }
                    // Both lines stand on the left edge of the plot area.
                    const [lines, area] = await page.evaluate((id) => {
                        const plot = document.getElementById(id);
                        const vertical = [...plot.querySelectorAll("polyline.cursor-line")]
                            .map((line) => line.getAttribute("points").split(",").map(Number))
                            .filter(([x1, , x2]) => x1 === x2);
                        return [vertical.map(([x]) => x), Number(plot.querySelector("rect.svg-border").getAttribute("x"))];
                    }, plotId);
                    assert.deepEqual(lines, [area, area], `vertical cursor lines at ${lines}, plot area from ${area}`);
                    assert.equal(await page.locator(`[id="${plotId}"]`).getAttribute("hidden"), null);
                    await page.screenshot({ path: path.join(artifactDir, `spectrum-cursors-${screen.width}.png`) });
                }
                // The module's overlap has its field: a typed value reaches the module and comes back.
                const overlap = page.locator(`[id="${plotId.slice(0, -2)}overlap"]`);
                await overlap.fill("0.5");
                await overlap.press("Enter");
                await page.waitForFunction((id) => Number(document.getElementById(id)?.getAttribute("data-qolast")) === 0.5,
                                           `${plotId.slice(0, -2)}overlap`, { timeout: scaled(20000) });
            });
        },
    },
    {
        name: "the interferer's peak and level read with a cursor, and averaging narrows the noise floor",
        timeoutMs: 180000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                const { figureId, plotId, panelId } = await openSpectrum(page, servers);
                await page.locator(`[id="${figureId}bit"]`).selectOption("10");
                await page.locator(`[id="${figureId}compensation"]`).check();
                await page.locator(`[id="${figureId}run"]`).check();
                await page.waitForFunction((id) => Math.abs(Number(document.getElementById(id)?.getAttribute("data-qolast")) - 13400 / 1024) < 0.1,
                                           `${figureId}resolution`, { timeout: scaled(30000) });
                const resolution = await readout(page, `${figureId}resolution`);
                await page.waitForFunction((id) => /^[0-9.]+\u2009Hz$/.test(document.getElementById(id)?.textContent),
                                           `${figureId}resolution`, { timeout: scaled(10000) });
                // On a bin, where the window's scalloping does not bend the level.
                const offset = Math.round(interferer.offset / resolution) * resolution;
                await setPath(page, `/${device}/sim/interferer/offset`, "double", offset);
                await setPath(page, `/local/${plotId}/cursor/vert/0`, "double", offset);
                // The drive's carrier at 0 Hz is the highest peak, the interferer the next.
                await addMathRow(page, figureId, 4, "Pos 2");
                await addMathRow(page, figureId, 2, "Y(X1)");
                const [peak, level] = await rowsWhen(page, panelId, new Function("rows",
                    `return rows.length === 2 && Math.abs(rows[0].value - ${offset}) <= ${resolution} && ` +
                    `rows[1].value > 0;`));
                const expected = interferer.amplitude / Math.SQRT2;
                const db = 20 * Math.log10(level.value / expected);
                await page.screenshot({ path: path.join(artifactDir, "spectrum-interferer.png") });
                assert.ok(Math.abs(peak.value - offset) <= resolution, `peak at ${peak.text} ${peak.unit}, tone at ${offset} Hz`);
                assert.ok(Math.abs(db) <= 0.5, `level ${level.text} ${level.unit} is ${db.toFixed(3)} dB from ${expected} V`);

                // The spread of the floor between the cursors, away from the carrier and the tone.
                await setPath(page, `/local/${plotId}/cursor/vert/0`, "double", 2000);
                await setPath(page, `/local/${plotId}/cursor/vert/1`, "double", 5000);
                await addMathRow(page, figureId, 1, "Std");
                const spread = async () => {
                    let sum = 0;
                    for (let i = 0; i < 10; ++i) {
                        await page.waitForTimeout(300);
                        sum += (await page.evaluate(readRows, panelId))[2].value;
                    }
                    return sum / 10;
                };
                await rowsWhen(page, panelId, (rows) => rows.length === 3 && rows[2].value > 0);
                const single = await spread();
                const n = 16;
                await page.locator(`[id="${figureId}avgfilter"]`).selectOption("1");
                await page.locator(`[id="${figureId}filterweight"]`).fill(String(n));
                await page.locator(`[id="${figureId}filterweight"]`).press("Enter");
                // Many times n spectra: the exponential average has settled.
                await page.waitForTimeout(scaled(8000));
                const averaged = await spread();
                const ratio = averaged / single / (1 / Math.sqrt(n));
                assert.ok(Math.abs(ratio - 1) <= 0.2, `spread ${averaged} V averaged over ${n}, ${single} V alone: ` +
                                                      `${ratio.toFixed(3)} of 1/sqrt(n)`);
            });
        },
    },
    {
        name: "the exported spectrum is numpy's FFT of the samples a second client recorded",
        timeoutMs: 180000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                const { figureId, plotId } = await openRectangularSpectrum(page, servers);
                await page.waitForTimeout(500);
                const samples = path.join(artifactDir, "spectrum-samples.txt");
                const recorder = spawn("/usr/bin/python3", [
                    path.join(sourceDir, "tests", "browser", "spectrum_recorder.py"), String(servers.simulatorPort),
                    String(scaled(6000) / 1000), `/${device}/demods/0/sample`, samples,
                ], { stdio: ["ignore", "ignore", "pipe"] });
                let recorderErrors = "";
                recorder.stderr.on("data", (chunk) => { recorderErrors += chunk; });
                const recorded = new Promise((resolve) => recorder.on("exit", resolve));
                await page.waitForTimeout(1500);
                await runSingle(page, figureId);
                const exported = path.join(artifactDir, "spectrum-export.txt");
                await exportSpectrum(page, plotId, exported);
                assert.equal(await recorded, 0, recorderErrors);
                const [error, end, points] = python("spectrum_compare.py", samples, exported).trim().split(" ");
                assert.equal(Number(points), 1024);
                assert.ok(Number(error) <= 1e-6, `the closest window (ending at ${end}) is ${error} of the peak apart`);

                // Saved, the module's newest spectrum is the exported one, as scipy reads the MAT file.
                await page.locator(`[id="${figureId}filename"]`).fill("zoom, line 1");
                await page.locator(`[id="${figureId}filename"]`).press("Enter");
                await page.waitForFunction((id) => document.getElementById(id)?.getAttribute("data-qolast") === "zoom, line 1",
                                           `${figureId}filename`, { timeout: scaled(20000) });
                const saved = await saveSpectrum(page, servers, figureId);
                assert.match(saved, /zoom, line 1/);
                const [savedError, bins] = python("spectrum_saved.py", path.dirname(saved), exported).trim().split(" ");
                assert.ok(Number(bins) > 500, `${bins} bins compared`);
                assert.ok(Number(savedError) <= 1e-9, `the saved spectrum is ${savedError} of the peak from the export`);
            });
        },
    },
    {
        name: "a saved spectrum holds the measured values and the filter that the compensated export divides by",
        timeoutMs: 180000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                const { figureId, plotId } = await openRectangularSpectrum(page, servers);
                await page.locator(`[id="${figureId}compensation"]`).check();
                // A first spectrum tells the resolution.
                await runSingle(page, figureId);
                await page.waitForFunction((id) => Math.abs(Number(document.getElementById(id)?.getAttribute("data-qolast")) - 13400 / 1024) < 0.1,
                                           `${figureId}resolution`, { timeout: scaled(30000) });
                const resolution = await readout(page, `${figureId}resolution`);
                // The tone on a bin, where the filter passes about 0.6 of it.
                const offset = Math.round(interferer.offset / resolution) * resolution;
                await setPath(page, `/${device}/sim/interferer/offset`, "double", offset);
                await setPath(page, `/${device}/demods/0/timeconstant`, "double", 4 / (3 * 2 * Math.PI * offset));
                await page.waitForTimeout(1000);
                // The new filter cuts the span's edge by far more than the first one's 0.1 dB: its spectra came.
                await page.locator(`[id="${figureId}single"]`).click();
                await page.waitForFunction((id) => Number(document.getElementById(id)?.getAttribute("data-qolast")) > 10,
                                           `${figureId}alias`, { timeout: scaled(20000) });
                await singleFinished(page, figureId);
                const exported = path.join(artifactDir, "spectrum-compensated.txt");
                assert.match(await exportSpectrum(page, plotId, exported), /filter compensated/);
                const saved = await saveSpectrum(page, servers, figureId);
                const [summary, carrier, tone] = python("spectrum_saved.py", path.dirname(saved), exported, "0", String(offset))
                    .trim().split("\n").map((line) => line.split(" ").map(Number));
                assert.ok(summary[0] <= 1e-9, `the saved spectrum over its filter is ${summary[0]} of the peak from the export`);
                // At the carrier the filter passes all: file and export read the same.
                assert.equal(carrier[1], 1);
                assert.ok(Math.abs(carrier[0] - carrier[2]) <= 1e-9 * carrier[0], `saved ${carrier[0]} V, exported ${carrier[2]} V`);
                // At the tone the file holds what the demodulator measured, the export the tone itself.
                const [measured, filter, shown] = tone;
                const model = interferer.amplitude / Math.SQRT2;
                assert.ok(Math.abs(filter - 0.6) <= 0.01, `filter ${filter} at ${offset} Hz`);
                const db = (value, expected) => Math.abs(20 * Math.log10(value / expected));
                assert.ok(db(shown, model) <= 0.5, `exported ${shown} V, the tone is ${model} V`);
                assert.ok(db(measured, model * filter) <= 0.5, `saved ${measured} V, the filter passes ${model * filter} V`);
            });
        },
    },
    {
        name: "the span row sets the demodulator's rate within the family's limits, typed or automatic",
        timeoutMs: 120000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                const { figureId } = await openSpectrum(page, servers);
                const field = page.locator(`[id="${figureId}span"]`);
                // The field's number as the page writes it: SI prefix and unit after a (thin) space.
                const shownRate = (expected, tolerance = 1e-9) => page.waitForFunction(([id, want, tol]) => {
                    const text = (document.getElementById(id)?.value || "").replace(/[\s\u2009]|Sa\/s/g, "");
                    const match = /^([-+0-9.e]+)([kM]?)$/.exec(text);
                    const value = match ? Number(match[1]) * ({ "": 1, k: 1e3, M: 1e6 })[match[2]] : NaN;
                    return Math.abs(value - want) <= tol * want;
                }, [`${figureId}span`, expected, tolerance], { timeout: scaled(20000) });
                await shownRate(rate);
                for (const [typed, expected] of [["5000", 5000], ["5M", 400000], ["0.01", 1], ["2k", 2000]]) {
                    await field.fill(typed);
                    await field.press("Enter");
                    await shownRate(expected);
                }
                // The field shows what was typed at once; the instrument's answers to the earlier rates may
                // still come with the next polls, the last one being 2000.
                const reported = (want) => page.waitForFunction(([id, v]) =>
                    Number(document.getElementById(id)?.getAttribute("data-qolast")) === v,
                    [`${figureId}span`, want], { timeout: scaled(20000) });
                await reported(2000);
                // Text that is no number is refused beside the field; the rate stays, and Escape shows it again.
                await field.fill("fast");
                await field.press("Enter");
                await page.locator(`[id="${figureId}span"] + span.qo-refusal`).waitFor();
                await reported(2000).catch(() => assert.fail("the demodulator did not keep its rate"));
                await field.press("Escape");
                await shownRate(2000);
                // Automatic: 4 bandwidths of the first-order filter of 1 ms, times 2^(40/6).
                await setPath(page, `/${device}/demods/0/timeconstant`, "double", 1e-3);
                await page.waitForTimeout(500);
                await page.locator(`[id="${figureId}rateauto"]`).click();
                await shownRate(4 / (2 * Math.PI * 1e-3) * 2 ** (40 / 6), 0.01);
            });
        },
    },
    {
        name: "the Spectrum tab's settings come back from a saved settings file",
        timeoutMs: 180000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                await openSpectrum(page, servers);
                const control = (name) => page.locator(`[id$="zfft${name}"]`).first();
                const shown = () => page.evaluate(() => {
                    const of = (name) => document.querySelector(`[id$="zfft${name}"]`);
                    return { bit: of("bit").value, mode: of("mode").value, avgfilter: of("avgfilter").value,
                             weight: of("filterweight").value, power: of("power").checked };
                });
                const chosen = { bit: "12", mode: "1", avgfilter: "1", weight: "7", power: true };
                const apply = async (settings) => {
                    await control("bit").selectOption(settings.bit);
                    await control("mode").selectOption(settings.mode);
                    await control("avgfilter").selectOption(settings.avgfilter);
                    if (settings.avgfilter === "1") {
                        await control("filterweight").fill(settings.weight);
                        await control("filterweight").press("Enter");
                    }
                    await control("power").setChecked(settings.power);
                    // Each choice shows once the session took it: on a loaded machine later than half a second.
                    const taken = (now) => Object.keys(settings).every((key) =>
                        (key === "weight" && settings.avgfilter !== "1") || now[key] === settings[key]);
                    const deadline = Date.now() + scaled(20000);
                    while (!taken(await shown()) && Date.now() < deadline) {
                        await page.waitForTimeout(200);
                    }
                };
                await apply(chosen);
                assert.deepEqual(await shown(), chosen);

                await page.locator("li.tabselect label", { hasText: "Device" }).click();
                const name = page.locator('input[data-qopath="/local/settingsfile"]:visible');
                await name.fill("spectrum");
                await name.press("Enter");
                await page.waitForFunction(() => document.querySelector('input[data-qopath="/local/settingsfile"]')
                    .getAttribute("data-qolast") === "spectrum");
                await page.click('button[data-qopath="/local/settingssave"]');
                await page.waitForFunction(() => document.querySelector('[data-qopath="/local/loadedsettingsfname"]')
                    ?.textContent === "spectrum");

                await page.locator("li.tabselect label", { hasText: "Spectrum" }).click();
                await apply({ bit: "10", mode: "0", avgfilter: "0", weight: "1", power: false });
                const spectrumBefore = await page.locator("li.tabselect", { hasText: "Spectrum" }).getAttribute("id");
                await page.locator("li.tabselect label", { hasText: "Device" }).click();
                await page.click('button[data-qopath="/local/settingsload"]');
                // The load builds the tabs anew; the user picks the new Spectrum tab once it is there.
                await page.waitForFunction((before) => [...document.querySelectorAll("li.tabselect")].some(
                    (li) => li.id !== before && li.textContent === "Spectrum"), spectrumBefore,
                                           { timeout: scaled(layoutLimitMs) });
                await page.locator("li.tabselect label", { hasText: "Spectrum" }).click();
                const restored = await page.waitForFunction((expected) => {
                    const of = (name) => document.querySelector(`[id$="zfft${name}"]`);
                    const now = { bit: of("bit")?.value, mode: of("mode")?.value, avgfilter: of("avgfilter")?.value,
                                  weight: of("filterweight")?.value, power: of("power")?.checked };
                    return JSON.stringify(now) === JSON.stringify(expected) ? now : null;
                }, chosen, { timeout: scaled(20000) }).then((h) => h.jsonValue()).catch(async () => shown());
                await page.screenshot({ path: path.join(artifactDir, "spectrum-settings.png") });
                assert.deepEqual(restored, chosen);
            });
        },
    },
    {
        name: "a length or window the zoom FFT module puts right shows in force in its select, the reason beside it",
        timeoutMs: 120000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                const { figureId } = await openSpectrum(page, servers);
                await page.setViewportSize({ width: 1280, height: 900 });
                // The selects offer only what the module takes: a value of its own is chosen as a raw client would.
                const choose = (id, value) => page.evaluate(([elementId, v]) => {
                    const select = document.getElementById(elementId);
                    const option = document.createElement("option");
                    option.value = v;
                    option.textContent = v;
                    select.appendChild(option);
                    select.value = v;
                    select.dispatchEvent(new Event("change", { bubbles: true }));
                }, [id, value]);
                const cases = [
                    { field: "bit", chosen: "-3", shown: "4", label: "4",
                      reason: "FFT length exponent -3 lies outside 4 to 24: corrected to 4." },
                    { field: "window", chosen: "77", shown: "1", label: "Hann",
                      reason: "Unknown FFT window function. Window 77 refused, window 1 kept." },
                ];
                for (const c of cases) {
                    const id = `${figureId}${c.field}`;
                    await choose(id, c.chosen);
                    const note = page.locator(`[id="${id}"] + span.qo-refusal`);
                    await note.waitFor({ timeout: scaled(10000) });
                    assert.equal(await note.textContent(), c.reason, c.field);
                    await page.waitForFunction(([elementId, value]) => document.getElementById(elementId)?.value === value,
                                               [id, c.shown], { timeout: scaled(10000) })
                        .catch(async () => assert.fail(`${c.field} shows ${await page.locator(`[id="${id}"]`).inputValue()}`));
                    assert.equal(await page.evaluate((elementId) => {
                        const select = document.getElementById(elementId);
                        return select.options[select.selectedIndex].textContent;
                    }, id), c.label);
                }
                await page.screenshot({ path: path.join(artifactDir, "spectrum-corrections.png") });
                // A length the page offers takes the module's own value's place in the list.
                await page.locator(`[id="${figureId}bit"]`).selectOption("12");
                await page.locator(`[id="${figureId}bit"] + span.qo-refusal`).waitFor({ state: "detached", timeout: scaled(10000) });
                await page.waitForFunction((id) => !document.querySelector(`[id="${id}bit"] option[data-qoforeign]`),
                                           figureId, { timeout: scaled(10000) });
            });
        },
    },
    {
        name: "Stop during a Single run ends the run before its last point",
        timeoutMs: 120000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, async (servers, page) => {
                const { figureId } = await openSpectrum(page, servers);
                // 64 k points at a quarter of the test's rate: a run of about twenty seconds, under way long
                // enough for a page that a loaded machine answers seconds apart to see it so.
                const spanShows = (want) => page.waitForFunction(([id, value]) =>
                    Math.abs(Number(document.getElementById(id)?.getAttribute("data-qolast")) - value) < 1e-6 * value,
                [`${figureId}span`, want], { timeout: scaled(20000) });
                await setPath(page, `/${device}/demods/0/rate`, "double", rate / 4);
                await spanShows(rate / 4);
                await page.locator(`[id="${figureId}bit"]`).selectOption("16");
                const progress = () => page.evaluate((id) => Number(document.getElementById(id)?.textContent), `${figureId}progress`);
                await page.locator(`[id="${figureId}single"]`).click();
                await page.waitForFunction((id) => { const p = Number(document.getElementById(id)?.textContent); return p > 0 && p < 60; },
                                           `${figureId}progress`, { timeout: scaled(20000), polling: 50 });
                await page.locator(`[id="${figureId}stop"]`).click();
                await page.waitForTimeout(1000);
                const stoppedAt = await progress();
                // Half the run's length: a run that went on would have moved on.
                await page.waitForTimeout(10000);
                await page.screenshot({ path: path.join(artifactDir, "spectrum-single-stopped.png") });
                assert.ok(stoppedAt < 100, `the run had ended at ${stoppedAt} % when Stop took effect`);
                assert.equal(await progress(), stoppedAt, "the run went on after Stop");
                // Single starts a new run after a stopped one.
                await setPath(page, `/${device}/demods/0/rate`, "double", rate);
                await spanShows(rate);
                await runSingle(page, figureId);
            });
        },
    },
];
