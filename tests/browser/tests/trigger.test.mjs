// The Trigger tab as a user works with it: the simulator's drive amplitude jumps between two levels on
// a schedule, and a trigger on demodulator R rising through the level halfway between them records five
// records, each with its edge at its trigger time, the level marker drawn at the level, and every value
// the one a second client of the simulator received at the same time stamp.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { ServerPair, layoutLimitMs, scaled, sourceDir } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

const rate = 2000;
// The drive's low level as a part of the full one, and the square wave's frequency (Hz).
const modulation = { low: 0.4, frequency: 4 };
const recordCount = 5;

const send = (page, fields) => page.evaluate((f) => window.qo.send(f), fields);
const setPath = (page, nodePath, format, value) =>
    send(page, { action: "set", path: nodePath, id: "mainframe", format, data: String(value) });

// A field as a user fills it: the text, then Enter; done when the server has taken it.
async function enter(page, id, text) {
    const field = page.locator(`[id="${id}"]`);
    await field.fill(text);
    await field.press("Enter");
    await page.waitForFunction(([elementId, value]) => {
        const last = document.getElementById(elementId)?.getAttribute("data-qolast");
        return last === value || (last !== null && Math.abs(Number(last) - Number(value)) <= 1e-9 * Math.abs(Number(value)));
    }, [id, text], { timeout: scaled(10000) });
}

const recorderScript = path.join(sourceDir, "tests", "browser", "spectrum_recorder.py");

// A grid that averages its rows: its window, its size, how often each row is triggered and how many grids.
async function enterAveragingGrid(page, figureId, grid) {
    await enter(page, `${figureId}delay`, String(grid.delay));
    await enter(page, `${figureId}duration`, String(grid.duration));
    await page.locator(`[id="${figureId}gridmode"]`).selectOption("1");
    await page.locator(`[id="${figureId}gridoperation"]`).selectOption("1");
    await enter(page, `${figureId}gridrows`, String(grid.rows));
    await enter(page, `${figureId}gridcols`, String(grid.cols));
    await enter(page, `${figureId}gridrepetitions`, String(grid.repetitions));
    await enter(page, `${figureId}count`, String(grid.count));
}

// A second client's samples: time stamp -> R.
function readSamples(file) {
    const samples = new Map();
    for (const line of readFileSync(file, "utf8").split("\n")) {
        const [t, x, y] = line.trim().split(" ");
        if (t !== undefined && t !== "") {
            samples.set(BigInt(t), Math.hypot(Number(x), Number(y)));
        }
    }
    return samples;
}

// The plot's text export: per record a line "% trigger <time stamp>", then its rows "t<delimiter> value".
async function exportedRecords(page, plotId) {
    const [download] = await Promise.all([
        page.waitForEvent("download"),
        page.evaluate((id) => window.qo.download(id, "savedata"), plotId),
    ]);
    const records = [];
    for (const line of readFileSync(await download.path(), "utf8").split(/\r?\n/)) {
        const trigger = /^% trigger (\d+)$/.exec(line);
        if (trigger) {
            records.push({ trigger: BigInt(trigger[1]), rows: [] });
        } else if (line.length > 0 && !line.startsWith("%") && records.length > 0) {
            const [t, v] = line.split(/[;,\s]+/).filter((p) => p.length > 0).map(Number);
            records[records.length - 1].rows.push({ t, v });
        }
    }
    return records;
}

async function openTrigger(page, servers) {
    await openDevicePage(page, servers);
    await setPath(page, `/${device}/demods/0/enable`, "int", 1);
    await setPath(page, `/${device}/demods/0/rate`, "double", rate);
    // A filter far faster than a sample: R steps with the drive.
    await setPath(page, `/${device}/demods/0/order`, "int", 1);
    await setPath(page, `/${device}/demods/0/timeconstant`, "double", 1e-5);
    await page.locator("li.tabselect label", { hasText: "Trigger" }).click();
    const figureId = await page.locator("div.qo-figure[id$='swtrig']").first().getAttribute("id");
    return { figureId, plotId: `${figureId}p0` };
}

async function withServers(environment, artifactDir, name, run) {
    const servers = await new ServerPair().start();
    const context = await environment.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    try {
        await run(servers, page);
    } catch (error) {
        await page.screenshot({ path: path.join(artifactDir, `${name}-failed.png`) }).catch(() => {});
        error.message += `\n${servers.serverOutput()}`;
        throw error;
    } finally {
        await context.close().catch(() => {});
        await servers.stop();
    }
}

function startRecorder(servers, seconds, file) {
    const recorder = spawn("/usr/bin/python3", [recorderScript, String(servers.simulatorPort),
                                                String(seconds), `/${device}/demods/0/sample`, file],
                           { stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    recorder.stderr.on("data", (chunk) => { errors += chunk; });
    return new Promise((resolve) => recorder.on("exit", (code) => resolve({ code, errors })));
}

// The drive jumps between its two amplitudes on the square wave; R's two levels, as a second client sees them.
async function modulateDrive(page, servers, probe) {
    await setPath(page, `/${device}/sigouts/0/sim/modulation/low`, "double", modulation.low);
    await setPath(page, `/${device}/sigouts/0/sim/modulation/frequency`, "double", modulation.frequency);
    const probed = await startRecorder(servers, scaled(2000) / 1000, probe);
    assert.equal(probed.code, 0, probed.errors);
    const values = [...readSamples(probe).values()].sort((a, b) => a - b);
    assert.ok(values.length > 100, `${values.length} samples`);
    const low = values[Math.floor(values.length * 0.1)];
    const high = values[Math.floor(values.length * 0.9)];
    assert.ok(Math.abs(low / high - modulation.low) < 0.05, `R between ${low} and ${high}`);
    return { low, high };
}

// The pixel rows of a drawn record: the numbers of its path, as x, y pairs.
const pathPoints = (d) => {
    const numbers = (d.match(/-?\d+(\.\d+)?/g) || []).map(Number);
    const points = [];
    for (let i = 0; i + 1 < numbers.length; i += 2) {
        points.push({ x: numbers[i], y: numbers[i + 1] });
    }
    return points;
};

// The level the module holds, as the tab's read-out shows it.
function moduleLevelIs(page, figureId, value) {
    return page.waitForFunction(([id, v]) =>
        Math.abs(Number(document.getElementById(`${id}nodelevel`)?.getAttribute("data-qolast")) - v) <= 1e-4,
    [figureId, value], { timeout: scaled(10000) });
}

// Saves or loads the page's UI settings under the name as a user does on the Device tab; a save is done once
// the file is offered as loaded.
async function settingsOnDeviceTab(page, name, action) {
    await page.locator("li.tabselect label", { hasText: "Device" }).click();
    const file = page.locator('input[data-qopath="/local/settingsfile"]:visible');
    await file.fill(name);
    await file.press("Enter");
    await page.waitForFunction((n) => document.querySelector('input[data-qopath="/local/settingsfile"]')
        ?.getAttribute("data-qolast") === n, name, { timeout: scaled(20000) });
    const ui = page.locator('input[data-qopath="/local/settingsui"]:visible');
    if (!(await ui.isChecked())) {
        await ui.check();
    }
    const button = `button[data-qopath="/local/settings${action}"]`;
    await page.waitForFunction((b) => !document.querySelector(b)?.hasAttribute("readonly"), button,
                               { timeout: scaled(20000) });
    await page.click(`${button}:visible`);
    if (action === "save") {
        await page.waitForFunction((n) => document.querySelector('[data-qopath="/local/loadedsettingsfname"]')
            ?.textContent === n, name, { timeout: scaled(20000) });
    }
}

export const tests = [
    {
        name: "Find takes a level from the trigger signal while recording; the event count mode and AWG control reach the module",
        timeoutMs: 120000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, "trigger-find", async (servers, page) => {
                const { figureId } = await openTrigger(page, servers);
                const events = page.locator(`[id="${figureId}eventcountmode"]`);
                await page.waitForFunction((id) => document.getElementById(id)?.value === "1", `${figureId}eventcountmode`,
                                           { timeout: scaled(20000) });
                await events.selectOption("2");
                await page.waitForFunction((id) => document.getElementById(id)?.getAttribute("data-qolast") === "2",
                                           `${figureId}eventcountmode`, { timeout: scaled(20000) });
                await page.locator(`[id="${figureId}awgcontrol"]`).check();
                await page.waitForFunction((id) => document.getElementById(id)?.getAttribute("data-qolast") === "1",
                                           `${figureId}awgcontrol`, { timeout: scaled(20000) });

                await enter(page, `${figureId}node`, `/${device}/demods/0/sample.R`);
                await page.locator(`[id="${figureId}type"]`).selectOption("1");
                // A level far above anything R reaches: Find brings it into the signal's range.
                await enter(page, `${figureId}level`, "1000");
                const nodeLevel = () => page.evaluate((id) => Number(document.getElementById(id)?.getAttribute("data-qolast")),
                                                      `${figureId}nodelevel`);
                await page.waitForFunction((id) => Number(document.getElementById(id)?.getAttribute("data-qolast")) === 1000,
                                           `${figureId}nodelevel`, { timeout: scaled(20000) });
                await page.locator(`[id="${figureId}run"]`).check();
                await page.locator(`[id="${figureId}findlevel"]`).click();
                await page.waitForFunction((id) => { const v = Number(document.getElementById(id)?.getAttribute("data-qolast"));
                                                     return Number.isFinite(v) && v < 10; },
                                           `${figureId}nodelevel`, { timeout: scaled(30000) })
                    .catch(async () => assert.fail(`the level stays at ${await nodeLevel()}`));
                // The read-out carries the trigger signal's unit, as the Level field does.
                assert.match(await page.locator(`[id="${figureId}nodelevel"]`).textContent(), /\d\s*[pnuµμmk]?V$/);
                await page.screenshot({ path: path.join(artifactDir, "trigger-find-level.png") });
            });
        },
    },
    {
        name: "five records of R rising through the level, each edge at its trigger, values as a second client got them",
        timeoutMs: 240000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, "trigger", async (servers, page) => {
                const { figureId, plotId } = await openTrigger(page, servers);
                const { low, high } = await modulateDrive(page, servers, path.join(artifactDir, "trigger-levels.txt"));
                const level = (low + high) / 2;

                await enter(page, `${figureId}node`, `/${device}/demods/0/sample.R`);
                await page.locator(`[id="${figureId}type"]`).selectOption("1");
                await page.locator(`[id="${figureId}edge"]`).selectOption("1");
                await enter(page, `${figureId}level`, String(level));
                await enter(page, `${figureId}hysteresis`, String((high - low) / 10));
                await enter(page, `${figureId}holdoff`, "0.05");
                await enter(page, `${figureId}count`, String(recordCount));
                await page.waitForTimeout(500);

                const samplesFile = path.join(artifactDir, "trigger-samples.txt");
                const recorded = startRecorder(servers, scaled(12000) / 1000, samplesFile);
                await page.waitForTimeout(1000);
                await page.locator(`[id="${figureId}single"]`).click();
                await page.waitForFunction(([id, n]) =>
                    document.querySelectorAll(`[id="${id}swtrighistorylist"] > tr`).length >= n,
                [figureId, recordCount], { timeout: scaled(60000) });
                await page.waitForTimeout(1000);
                await page.screenshot({ path: path.join(artifactDir, "trigger-records.png") });
                // The progress row holds the percentage alone (the triggered flag has its own row).
                const progress = await page.locator(`[id="${figureId}progress"]`).locator("xpath=..").textContent();
                assert.ok(/^\s*\d+(\.\d+)?\s*$/.test(progress) && Number(progress) <= 100, `progress "${progress}"`);
                const records = await exportedRecords(page, plotId);
                const { code, errors } = await recorded;
                assert.equal(code, 0, errors);
                assert.equal(records.length, recordCount);
                const samples = readSamples(samplesFile);
                const stamps = [...samples.keys()].sort((a, b) => (a < b ? -1 : 1));
                const spacing = Number(stamps[1] - stamps[0]);
                for (const [k, record] of records.entries()) {
                    const rows = record.rows;
                    assert.ok(rows.length > 10, `record ${k}: ${rows.length} rows`);
                    const dt = rows[1].t - rows[0].t;
                    const clock = spacing / dt;
                    // The edge: the first row at or above the level after one below it, within a sample of 0.
                    const edge = rows.findIndex((row, i) => i > 0 && rows[i - 1].v < level && row.v >= level);
                    assert.ok(edge > 0 && Math.abs(rows[edge].t) <= dt * 1.001,
                              `record ${k}: the edge at ${edge > 0 ? rows[edge].t : "none"} s`);
                    for (const row of rows) {
                        // The trigger lies between samples; the rows are samples, on the stream's grid.
                        const exact = Number(record.trigger % BigInt(spacing)) + row.t * clock;
                        const stamp = record.trigger - record.trigger % BigInt(spacing) +
                                      BigInt(Math.round(exact / spacing) * spacing);
                        assert.ok(samples.has(stamp), `record ${k}: no sample of the second client at ${stamp}`);
                        const raw = samples.get(stamp);
                        assert.ok(Math.abs(raw - row.v) <= 1e-9 * Math.max(1, Math.abs(raw)),
                                  `record ${k} at ${stamp}: ${row.v} drawn, ${raw} streamed`);
                    }
                }

                // The level marker: where the newest record's own pixel scale puts the level.
                const drawn = await page.evaluate(([plot]) => {
                    const waves = [...document.querySelectorAll(`[id="${plot}"] g[id^="${plot}w"] path.wave`)];
                    const line = document.querySelector(`[id="${plot}mgy"] line.hl-object`);
                    return { paths: waves.map((p) => p.getAttribute("d")), marker: line ? Number(line.getAttribute("y1")) : NaN };
                }, [plotId]);
                assert.equal(drawn.paths.length, recordCount);
                const newest = records[recordCount - 1].rows;
                const points = pathPoints(drawn.paths[recordCount - 1]);
                assert.equal(points.length, newest.length, "one point per sample of the newest record");
                const [a, b] = [0, points.length - 1].map((i) => ({ v: newest[i].v, y: points[i].y }));
                const lowPoint = newest.reduce((best, row, i) => (row.v < best.v ? { v: row.v, y: points[i].y } : best), a);
                const highPoint = newest.reduce((best, row, i) => (row.v > best.v ? { v: row.v, y: points[i].y } : best), b);
                const expected = lowPoint.y + (level - lowPoint.v) * (highPoint.y - lowPoint.y) / (highPoint.v - lowPoint.v);
                assert.ok(Math.abs(drawn.marker - expected) <= 1.5, `marker at ${drawn.marker} px, the level at ${expected} px`);
            });
        },
    },
    {
        name: "a phase level typed in degrees reaches the module in radians and comes back with the UI settings",
        timeoutMs: 240000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, "trigger-phase", async (servers, page) => {
                const { figureId } = await openTrigger(page, servers);
                await enter(page, `${figureId}node`, `/${device}/demods/0/sample.Theta`);
                // The level's unit follows the node: a user reads it in the field before typing.
                await page.waitForFunction((id) => /\u2009(deg|\u00b0)$/.test(document.getElementById(`${id}level`)?.value ?? ""),
                                           figureId, { timeout: scaled(10000) });
                await enter(page, `${figureId}level`, "30");
                await moduleLevelIs(page, figureId, 0.5236);
                // The module's level, read out beside it, is in radians.
                await page.waitForFunction((id) => /\drad$/.test(
                    (document.getElementById(`${id}nodelevel`)?.textContent ?? "").replace(/\s/g, "")),
                                           figureId, { timeout: scaled(10000) });
                await settingsOnDeviceTab(page, "trigphase", "save");

                await page.locator("li.tabselect label", { hasText: "Trigger" }).click();
                await enter(page, `${figureId}level`, "10");
                await moduleLevelIs(page, figureId, 10 * Math.PI / 180);

                // The load builds the page anew, tab by tab: the Trigger tab comes back as a new figure with a
                // module of its own.
                await settingsOnDeviceTab(page, "trigphase", "load");
                const loaded = await page.waitForFunction((old) => {
                    const figure = document.querySelector("div.qo-figure[id$='swtrig']");
                    return figure && figure.id !== old ? figure.id : null;
                }, figureId, { timeout: scaled(layoutLimitMs) }).then((handle) => handle.jsonValue());
                await page.locator("li.tabselect label", { hasText: "Trigger" }).click();
                // The degrees as typed, not their round trip through radians.
                await page.waitForFunction((id) => Number(document.getElementById(`${id}level`)?.getAttribute("data-qolast")) === 30,
                                           loaded, { timeout: scaled(10000) });
                await moduleLevelIs(page, loaded, 0.5236);
                await page.screenshot({ path: path.join(artifactDir, "trigger-phase-level.png") });
            });
        },
    },
    {
        name: "a grid set on the tab averages rows of R around its rising edges, drawn row by row as the drive predicts",
        timeoutMs: 240000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, "trigger-grid", async (servers, page) => {
                const { figureId, plotId } = await openTrigger(page, servers);
                const { low, high } = await modulateDrive(page, servers, path.join(artifactDir, "trigger-grid-levels.txt"));
                const level = (low + high) / 2;

                const grid = { rows: 3, cols: 20, repetitions: 2, count: 1, delay: -0.005, duration: 0.02 };
                await enter(page, `${figureId}level`, String(level));
                await enter(page, `${figureId}hysteresis`, String((high - low) / 10));
                await enter(page, `${figureId}holdoff`, "0.05");
                await enterAveragingGrid(page, figureId, grid);
                // The selects reached the module's grid keys: their fields show what the module holds.
                for (const [id, value] of [["gridmode", "1"], ["gridoperation", "1"]]) {
                    await page.waitForFunction(([element, v]) => document.getElementById(element)?.getAttribute("data-qolast") === v,
                                               [`${figureId}${id}`, value], { timeout: scaled(10000) });
                }

                await page.locator(`[id="${figureId}single"]`).click();
                await page.waitForFunction((id) => document.querySelectorAll(`[id="${id}swtrighistorylist"] > tr`).length >= 1,
                                           figureId, { timeout: scaled(60000) });
                // The grid in progress is shown and exported too, a row per event so far: wait for every row.
                const deadline = Date.now() + scaled(60000);
                let rows = await exportedRecords(page, plotId);
                while (rows.length < grid.rows && Date.now() < deadline) {
                    await page.waitForTimeout(500);
                    rows = await exportedRecords(page, plotId);
                }
                assert.equal(rows.length, grid.rows, `${rows.length} rows exported`);
                const waves = `[id="${plotId}"] g[id^="${plotId}w"] path.wave`;
                await page.waitForFunction(([selector, count]) => document.querySelectorAll(selector).length >= count,
                                           [waves, grid.rows], { timeout: scaled(10000) });
                await page.screenshot({ path: path.join(artifactDir, "trigger-grid.png") });
                assert.equal(await page.locator(waves).count(), grid.rows);
                // Each row spans the window after its trigger, one cell a column; R is at its low level before the
                // edge and at its high one after it, whatever the averaging.
                const spacing = grid.duration / grid.cols;
                for (const [r, row] of rows.entries()) {
                    assert.ok(row.rows.length >= grid.cols - 1, `row ${r}: ${row.rows.length} cells`);
                    const first = row.rows[0].t;
                    assert.ok(Math.abs(first - grid.delay) <= spacing, `row ${r} starts at ${first} s`);
                    for (const { t, v } of row.rows) {
                        if (Math.abs(t) < 2 * spacing) {
                            continue;
                        }
                        const predicted = t < 0 ? low : high;
                        assert.ok(Math.abs(v - predicted) <= 0.1 * (high - low),
                                  `row ${r} at ${t} s: ${v}, the drive gives ${predicted}`);
                    }
                }
            });
        },
    },
    {
        name: "what the trigger module refuses is shown to the user, and the module goes on",
        timeoutMs: 120000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, "trigger-refusals", async (servers, page) => {
                const { figureId } = await openTrigger(page, servers);
                const status = page.locator(`[id="${figureId}error"]`);
                await enter(page, `${figureId}node`, `/${device}/demods/0/sample.rr`);
                await page.waitForFunction((id) => document.getElementById(`${id}error`)?.textContent.length > 0,
                                           figureId, { timeout: scaled(10000) });
                assert.match(await status.textContent(), /Illegal source path\/signal for trigger/);
                await page.screenshot({ path: path.join(artifactDir, "trigger-refused-node.png") });
                await enter(page, `${figureId}node`, `/${device}/demods/0/sample.X`);
                await page.waitForFunction((id) => document.getElementById(`${id}error`)?.textContent === "",
                                           figureId, { timeout: scaled(10000) });

                // A count below one is raised to one, and the field shows it.
                const count = page.locator(`[id="${figureId}count"]`);
                await count.fill("-3");
                await count.press("Enter");
                await page.waitForFunction((id) => document.getElementById(`${id}count`)?.getAttribute("data-qolast") === "1",
                                           figureId, { timeout: scaled(10000) });


                // A raw client's endless buffer.
                await setPath(page, `/module/${figureId}/trigger/buffersize`, "double", "inf");
                await page.waitForFunction(() => document.body.innerText.includes("is not a finite number"),
                                           undefined, { timeout: scaled(10000) });
                // The page does not offer the module's device: a raw client's write is refused as such.
                await setPath(page, `/module/${figureId}/trigger/device`, "string", "nodev");
                await page.waitForFunction(() => document.body.innerText.includes("could not be applied"),
                                           undefined, { timeout: scaled(10000) });

                // The module still records: a forced trigger gives a record.
                await page.locator(`[id="${figureId}single"]`).click();
                await page.locator(`[id="${figureId}force"]`).click();
                await page.waitForFunction((id) => document.querySelectorAll(`[id="${id}swtrighistorylist"] > tr`).length >= 1,
                                           figureId, { timeout: scaled(30000) });
            });
        },
    },
    {
        name: "values the trigger module corrects show corrected in their fields, each with its reason beside it",
        timeoutMs: 120000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, "trigger-corrections", async (servers, page) => {
                const { figureId } = await openTrigger(page, servers);
                await enter(page, `${figureId}gridcols`, "200");
                const cases = [
                    { field: "duration", typed: "-1", shown: "0.01", reason: "Trigger duration -1 s is not positive; using 0.01 s." },
                    { field: "count", typed: "-5", shown: "1", reason: "Trigger count -5 is below 1; using 1." },
                    { field: "gridrows", typed: "1e9", shown: "5242",
                      reason: "Trigger grid of 1000000000 x 200 cells is larger than 1048576 cells; cut to 5242 x 200." },
                    { field: "gridrepetitions", typed: "0", shown: "1", reason: "Trigger grid repetitions 0 is below 1; using 1." },
                ];
                for (const c of cases) {
                    const field = page.locator(`[id="${figureId}${c.field}"]`);
                    await field.fill(c.typed);
                    await field.press("Enter");
                    const note = page.locator(`[id="${figureId}${c.field}"] + span.qo-refusal`);
                    await note.waitFor({ timeout: scaled(10000) });
                    assert.equal(await note.textContent(), c.reason, c.field);
                    // The field shows the value the module holds, not what was typed.
                    await page.waitForFunction(([id, value]) => document.getElementById(id)?.value.trim() === value,
                                               [`${figureId}${c.field}`, c.shown], { timeout: scaled(10000) })
                        .catch(async () => assert.fail(`${c.field} shows "${await field.inputValue()}", not ${c.shown}`));
                }
                await page.setViewportSize({ width: 1280, height: 900 });
                await page.screenshot({ path: path.join(artifactDir, "trigger-corrections.png") });
                // The next entry of a field takes its reason away.
                await enter(page, `${figureId}count`, "3");
                await page.locator(`[id="${figureId}count"] + span.qo-refusal`).waitFor({ state: "detached", timeout: scaled(10000) });
                assert.equal(await page.locator(`[id="${figureId}duration"] + span.qo-refusal`).count(), 1);
            });
        },
    },
    {
        name: "a grid of 2 rows, 4 repetitions and count 8 records 8 grids whose rows average 4 events each",
        timeoutMs: 240000,
        async run({ environment, artifactDir }) {
            await withServers(environment, artifactDir, "trigger-grid-average", async (servers, page) => {
                const { figureId, plotId } = await openTrigger(page, servers);
                // R is steady; a second client's samples give the noise of one sample.
                const probe = path.join(artifactDir, "trigger-grid-average-probe.txt");
                const probed = await startRecorder(servers, scaled(2000) / 1000, probe);
                assert.equal(probed.code, 0, probed.errors);
                const single = [...readSamples(probe).values()];
                const deviation = (values) => {
                    const mean = values.reduce((a, b) => a + b, 0) / values.length;
                    return Math.sqrt(values.reduce((a, b) => a + (b - mean) ** 2, 0) / (values.length - 1));
                };
                const sampleNoise = deviation(single);

                const grid = { rows: 2, cols: 100, repetitions: 4, count: 8, delay: 0, duration: 0.05 };
                await setPath(page, `/${device}/triggers/in/0/sim/frequency`, "double", 20);
                await enter(page, `${figureId}node`, `/${device}/demods/0/sample.TrigIn1`);
                await page.locator(`[id="${figureId}type"]`).selectOption("6");
                await enter(page, `${figureId}holdoff`, "0");
                await enterAveragingGrid(page, figureId, grid);
                await page.locator(`[id="${figureId}single"]`).click();
                await page.waitForFunction((id) => document.getElementById(`${id}progress`)?.textContent.trim() === "100",
                                           figureId, { timeout: scaled(90000) });
                await page.waitForTimeout(1000);
                const records = await exportedRecords(page, plotId);
                await page.screenshot({ path: path.join(artifactDir, "trigger-grid-average.png") });
                // Each grid shows its rows, each the average of one event per repetition: the noise of one
                // sample divided by the root of the repetitions.
                assert.equal(records.length, grid.count * grid.rows);
                const noise = records.map((record) => deviation(record.rows.map((row) => row.v)));
                for (const [r, n] of noise.entries()) {
                    assert.ok(Math.abs(n / sampleNoise - 1 / Math.sqrt(grid.repetitions)) < 0.2,
                              `row ${r}: noise ${n}, one sample's ${sampleNoise}`);
                }
            });
        },
    },
];
