// The Sweeper tab of the factory layout as a user meets it: a logarithmic sweep of 100 points from 50 to
// 150 kHz over the simulated resonator (100 kHz, Q 20) runs to 100 %, its amplitude peaks at the resonance
// and its half-power width gives the quality; the exported R and phase and the saved MAT file (scipy) are the
// resonator's Lorentzian; each run adds a history row, and a row switched off takes its curve away.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { actionLimitMs, busyAnswerDelayMs, delayAnswers, scaled, sourceDir } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { control, withSimulated } from "./instrumenttabs.test.mjs";
import { setNode } from "./plotter.test.mjs";

const resonance = 100e3;
const quality = 20;
const amplitude = 0.5;
const [start, stop, points] = [50e3, 150e3, 100];

// A field as a user fills it: the text, then Enter.
async function enter(page, id, text) {
    const field = page.locator(`[id="${id}"]`);
    await field.fill(text);
    await field.press("Enter");
}

async function runOnce(page, figureId, rowsBefore) {
    await page.locator(`[id="${figureId}run"]`).click();
    await page.waitForFunction((id) => document.getElementById(`${id}progress`)?.textContent.trim() === "100",
                               figureId, { timeout: scaled(90000) });
    await page.waitForFunction(([id, n]) => document.querySelectorAll(`[id="${id}sweephistorylist"] > tr`).length > n,
                               [figureId, rowsBefore], { timeout: scaled(actionLimitMs) });
}

// The curves drawn in the single plot: one path per shown sweep and signal.
const drawnCurves = (page, figureId) => page.evaluate((id) =>
    document.querySelectorAll(`[id="${id}p0"] g[id^="${id}p0w"] path.wave`).length, figureId);

// The plot's text export: per wave two header lines, then per wave its rows "f;value".
async function exportedWaves(page, plotId) {
    const [download] = await Promise.all([
        page.waitForEvent("download"),
        page.evaluate((id) => window.qo.download(id, "savedata"), plotId),
    ]);
    const lines = readFileSync(await download.path(), "utf8").split(/\r?\n/).filter((l) => l.length > 0);
    const rows = lines.filter((l) => !l.startsWith("%")).map((l) => l.split(";").map(Number));
    // After the module, device and time lines, each wave's name and then its axes.
    const names = lines.filter((l) => l.startsWith("% ")).slice(3).filter((_, i) => i % 2 === 0).map((l) => l.slice(2));
    // One wave's rows end where the frequency starts again from below.
    const waves = [];
    rows.forEach((row, i) => {
        if (i === 0 || row[0] < rows[i - 1][0]) {
            waves.push([]);
        }
        waves[waves.length - 1].push(row);
    });
    return { names, waves };
}

function newestMatFile(folder) {
    const found = [];
    const walk = (dir) => readdirSync(dir, { withFileTypes: true }).forEach((entry) => {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) {
            walk(full);
        } else if (entry.name.endsWith(".mat")) {
            found.push(full);
        }
    });
    walk(folder);
    return found.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0];
}

export const tests = [
    {
        name: "a Sweeper run over the resonator shows its peak and Q, exports and saves its Lorentzian, lists its history",
        timeoutMs: 400000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await setNode(page, `/${device}/demods/0/enable`, "int", "1");
            await setNode(page, `/${device}/sigouts/0/amplitudes/0`, "double", String(amplitude));
            await setNode(page, `/${device}/sigouts/0/enables/0`, "int", "1");
            await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            const plotId = `${figureId}p0`;

            await enter(page, `${figureId}start`, "50k");
            await enter(page, `${figureId}stopvalue`, "150k");
            await enter(page, `${figureId}points`, String(points));
            await page.locator(`[id="${figureId}log"]`).selectOption("1");
            // The phase beside the amplitude: the user adds demodulator 1's phase.
            await page.locator(`[id="${figureId}signaltype"]`).selectOption(`/${device}/demods/_channel_/sample.Theta`);
            await page.locator(`[id="${figureId}add"]`).click();
            await page.waitForFunction((id) => document.getElementById(`${id}signalgroups`)?.textContent.includes("Demod 1 \u0398"),
                                       figureId, { timeout: scaled(actionLimitMs) });

            await runOnce(page, figureId, 0);
            await page.screenshot({ path: path.join(artifactDir, "sweeper-tab.png") });

            const { names, waves } = await exportedWaves(page, plotId);
            // Named as the user knows the signals, never by the module's result paths.
            assert.deepEqual(names, ["Demod 1 R", "Demod 1 \u0398"], `exported waves: ${names}`);
            const legend = await page.locator(`[id="${plotId}"] g.legendrow text`).allTextContents();
            assert.deepEqual(legend, names, "the legend names the waves as the export does");
            assert.equal(waves.length, 2, `exported rows of ${waves.length} waves`);
            // The signal list is in byte order: R, then Theta.
            const [r, phase] = waves;
            console.log(`      exported ${r.length} R and ${phase.length} phase points, ` +
                        `${r[0][0]} to ${r[r.length - 1][0]} Hz`);
            // Every point, the one on the axis's end too.
            assert.ok(r.length === points && phase.length === r.length, `${r.length} and ${phase.length} points`);
            const frequencies = r.map((row) => row[0]);
            // The peak and the half-power width, interpolated between the points around them.
            const values = r.map((row) => row[1]);
            const peak = values.indexOf(Math.max(...values));
            assert.ok(Math.abs(frequencies[peak] / resonance - 1) <= 0.01, `peak at ${frequencies[peak]} Hz`);
            const half = values[peak] / Math.SQRT2;
            const crossing = (from, step) => {
                let i = from;
                while (i + step >= 0 && i + step < values.length && values[i + step] > half) {
                    i += step;
                }
                const j = i + step;
                return frequencies[i] + (half - values[i]) * (frequencies[j] - frequencies[i]) / (values[j] - values[i]);
            };
            const measuredQ = frequencies[peak] / (crossing(peak, 1) - crossing(peak, -1));
            console.log(`      peak at ${frequencies[peak].toFixed(0)} Hz, Q ${measuredQ.toFixed(2)}`);
            assert.ok(Math.abs(measuredQ / quality - 1) <= 0.05, `Q ${measuredQ}`);
            r.forEach(([f, value], i) => {
                const detune = quality * (f / resonance - resonance / f);
                const lorentzian = amplitude / Math.SQRT2 / Math.sqrt(1 + detune * detune);
                assert.ok(Math.abs(value / lorentzian - 1) <= 0.01, `R ${value} at ${f} Hz, expected ${lorentzian}`);
                const degrees = -Math.atan(detune) * 180 / Math.PI;
                assert.equal(phase[i][0], f);
                assert.ok(Math.abs(phase[i][1] - degrees) <= 1, `phase ${phase[i][1]} at ${f} Hz, expected ${degrees}`);
            });

            // Saved as MAT, the file holds the same sweep as scipy reads it.
            await page.locator(`[id="${figureId}save"]`).click();
            const data = path.join(environment.servers.folder, "data");
            let file;
            for (let waited = 0; !file && waited < scaled(actionLimitMs); waited += 200) {
                await page.waitForTimeout(200);
                file = newestMatFile(data);
            }
            assert.ok(file, "no MAT file saved");
            const check = path.join(sourceDir, "tests", "module", "check_sweep_file.py");
            const output = execFileSync("/usr/bin/python3", [check, path.dirname(file), String(points), String(amplitude),
                                                             String(quality), String(resonance), String(start), String(stop)],
                                        { encoding: "utf8" });
            assert.match(output, /100 points read/);

            // The history: a second run adds a row; switching the newest row off takes its curves away.
            assert.equal(await drawnCurves(page, figureId), 2);
            await runOnce(page, figureId, 1);
            await page.waitForFunction((id) => document.querySelectorAll(`[id="${id}p0"] g[id^="${id}p0w"] path.wave`).length === 4,
                                       figureId, { timeout: scaled(actionLimitMs) });
            const rowsShown = await page.locator(`[id="${figureId}sweephistorylist"] > tr`).count();
            assert.equal(rowsShown, 2);
            // Each row's colour swatch has a size a pointer hits.
            const swatches = await page.evaluate((id) => [...document.querySelectorAll(`[id="${id}sweephistorylist"] input.hlist_cpicker`)]
                .map((swatch) => {
                    swatch.scrollIntoView({ block: "center" });
                    const box = swatch.getBoundingClientRect();
                    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
                    return { width: box.width, height: box.height, hit: hit === swatch };
                }), figureId);
            assert.equal(swatches.length, 2);
            for (const swatch of swatches) {
                assert.ok(swatch.width >= 24 && swatch.height >= 12 && swatch.hit, `swatch ${JSON.stringify(swatch)}`);
            }
            await page.locator(`[id="${figureId}sweephistorylist"] > tr`).first().locator("a.hlist_act").click();
            await page.waitForFunction((id) => document.querySelectorAll(`[id="${id}p0"] g[id^="${id}p0w"] path.wave`).length === 2,
                                       figureId, { timeout: scaled(actionLimitMs) });
            await page.screenshot({ path: path.join(artifactDir, "sweeper-history.png") });
        },
    },
    {
        // The page sends what comes while its last message is unanswered in one batch: on a busy server the
        // choice of the signal and the click on Add arrive together after the entries before them. The
        // server's answers reach the page late here, as a busy server's do.
        name: "Add, clicked right after the range, the points, Log, the channel and the signal, shows the signal every time",
        timeoutMs: 300000,
        async run({ environment, page }) {
            const answers = await delayAnswers(page);
            await openDevicePage(page, environment);
            await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            // The signal list names each added signal as the user knows it: "Demod 2 \u0398".
            const selection = () => page.evaluate((id) => document.getElementById(`${id}signalgroups`)?.textContent ?? "",
                                                   figureId);
            const channels = (await page.locator(`[id="${figureId}channelselect"] option`)
                .evaluateAll((options) => options.map((option) => option.value))).slice(0, 3);
            assert.ok(channels.length >= 2, `channels ${channels}`);
            answers.ms = busyAnswerDelayMs;
            let round = 0;
            for (const channel of channels) {
                for (const signal of ["Theta", "X", "Y"]) {
                    round += 1;
                    const wanted = `Demod ${Number(channel) + 1} ${signal === "Theta" ? "\u0398" : signal}`;
                    await enter(page, `${figureId}start`, `${10 + round}k`);
                    await enter(page, `${figureId}stopvalue`, `${200 + round}k`);
                    await enter(page, `${figureId}points`, String(20 + round));
                    await page.locator(`[id="${figureId}log"]`).selectOption(String(round % 2));
                    // By value: the channels' labels count from 1.
                    await page.locator(`[id="${figureId}channelselect"]`).selectOption({ value: channel });
                    await page.locator(`[id="${figureId}signaltype"]`).selectOption(`/${device}/demods/_channel_/sample.${signal}`);
                    await page.locator(`[id="${figureId}add"]`).click();
                    await page.waitForFunction(([id, text]) => document.getElementById(`${id}signalgroups`)?.textContent.includes(text),
                                               [figureId, wanted], { timeout: scaled(actionLimitMs) })
                        .catch(async () => assert.fail(`round ${round}: ${wanted} not in "${await selection()}"`));
                }
            }
        },
    },
    {
        name: "Stop ends a continuous sweep whichever of Run and Continuous came first, and a sweep under way has no row",
        timeoutMs: 300000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await setNode(page, `/${device}/demods/0/enable`, "int", "1");
            await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            await enter(page, `${figureId}start`, "1000");
            await enter(page, `${figureId}stopvalue`, "1e6");
            await enter(page, `${figureId}points`, "51");
            // Each pass lasts seconds of the instrument's time, so that a slow page still sees the first one
            // under way: a pass shorter than the page's answers passes unseen, and its row with it.
            await setNode(page, `/module/${figureId}/sweep/settling/time`, "double", "0.1");
            const rows = () => page.locator(`[id="${figureId}sweephistorylist"] > tr`).count();
            const continuous = page.locator(`[id="${figureId}continuous"]`);
            const run = page.locator(`[id="${figureId}run"]`);
            // Run, then Continuous: the sweep goes on. Continuous, then Run: the sweep under way is the last one.
            for (const order of [[run, continuous], [continuous, run]]) {
                const before = await rows();
                for (const control of order) {
                    await control.click();
                }
                // A sweep under way is no result yet: it has no row.
                const progress = await page.waitForFunction((id) => {
                    const value = Number(document.getElementById(`${id}progress`)?.textContent);
                    return value > 0 && value < 100 ? value : null;
                }, figureId, { timeout: scaled(60000), polling: 20 }).then((handle) => handle.jsonValue());
                if (before === 0) {
                    assert.equal(await rows(), 0, `a row at ${progress} %`);
                }
                // A row for the first pass, which has ended: the next one is under way.
                await page.waitForFunction(([id, n]) => document.querySelectorAll(`[id="${id}sweephistorylist"] > tr`).length >= n,
                                           [figureId, before + 1], { timeout: scaled(120000) });
                const stopped = Date.now();
                await page.locator(`[id="${figureId}stop"]`).click();
                await page.waitForFunction((id) => !document.getElementById(`${id}continuous`).checked,
                                           figureId, { timeout: scaled(actionLimitMs) });
                console.log(`      Continuous released ${Date.now() - stopped} ms after Stop`);
                // The stopped pass is the last row: no pass follows it.
                await page.waitForTimeout(scaled(1500));
                const afterStop = await rows();
                await page.waitForTimeout(scaled(5000));
                assert.equal(await rows(), afterStop, "a sweep went on after Stop");
            }
            await page.screenshot({ path: path.join(artifactDir, "sweeper-stopped.png") });
        },
    },
    {
        name: "the Sweeper's filter controls: application help, advanced table and the time constant display",
        timeoutMs: 120000,
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            const hidden = (name) => page.evaluate((id) => document.getElementById(id).hasAttribute("hidden"),
                                                    `${figureId}${name}`);
            await page.locator(`[id="${figureId}application"]`).selectOption("3");
            await page.waitForFunction((id) => document.getElementById(`${id}applicationinfo`)?.textContent
                .startsWith("Narrow band frequency response analysis."), figureId, { timeout: scaled(actionLimitMs) });
            assert.equal(await hidden("advancedtable"), true);
            await page.locator(`[id="${figureId}filtermode"]`).selectOption("1");
            await page.waitForFunction((id) => !document.getElementById(`${id}advancedtable`).hasAttribute("hidden"),
                                       figureId, { timeout: scaled(actionLimitMs) });
            assert.equal(await hidden("applicationtable"), true);
            await page.locator(`[id="${figureId}bwmode"]`).selectOption("1");
            await page.locator(`[id="${figureId}tcbw"]`).selectOption("0");
            await page.waitForFunction((id) => document.getElementById(`${id}tcbwunit`)?.textContent.trim() === "s",
                                       figureId, { timeout: scaled(actionLimitMs) });
        },
    },
    {
        name: "the loops, the filter limits, sinc, AWG control, density and phase unwrap have controls; Range takes the plot's window",
        timeoutMs: 120000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await page.setViewportSize({ width: 1366, height: 768 });
            await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            const shows = (name, test) => page.waitForFunction(([id, source]) =>
                new Function("field", `return (${source})(field);`)(document.getElementById(id)),
            [`${figureId}${name}`, test.toString()], { timeout: scaled(actionLimitMs) })
                .catch(() => assert.fail(`${name} does not show what the module holds`));
            // The presets of an application reach the module and come back into the fields.
            await page.locator(`[id="${figureId}application"]`).selectOption("3");
            await shows("maxbw", (field) => Number(field?.getAttribute("data-qolast")) === 100);
            await shows("overlap", (field) => field?.checked === true);
            await shows("omegasupp", (field) => Number(field?.getAttribute("data-qolast")) === 40);
            await shows("sinc", (field) => field?.checked === false);
            await page.locator(`[id="${figureId}application"]`).selectOption("5");
            await shows("sinc", (field) => field?.checked === true);
            await page.locator(`[id="${figureId}application"]`).selectOption("2");
            await shows("density", (field) => field?.checked === true);
            await enter(page, `${figureId}loops`, "3");
            await shows("loops", (field) => field?.getAttribute("data-qolast") === "3");
            // The advanced table holds the AWG control.
            await page.locator(`[id="${figureId}filtermode"]`).selectOption("1");
            await page.waitForFunction((id) => !document.getElementById(`${id}advancedtable`).hasAttribute("hidden"),
                                       figureId, { timeout: scaled(actionLimitMs) });
            for (const name of ["phaseunwrap", "awgcontrol"]) {
                const before = await page.locator(`[id="${figureId}${name}"]`).isChecked();
                await page.locator(`[id="${figureId}${name}"]`).click();
                await shows(name, new Function("field", `return field?.checked === ${!before};`));
            }
            // Zoomed in, the plot shows less than the sweep range: Range makes the shown window the sweep range.
            await page.evaluate((id) => window.qo.send({ action: "set", path: `/local/${id}/zoominx`, id: "mainframe",
                                                         format: "int", data: "1" }), figureId);
            await page.waitForTimeout(scaled(500));
            await page.locator(`[id="${figureId}copyrange"]`).click();
            await shows("stopvalue", (field) => Number(field?.getAttribute("data-qolast")) < 1e6);
            await page.screenshot({ path: path.join(artifactDir, "sweeper-all-settings.png") });
        },
    },
    {
        name: "a point count the sweep module puts right shows in force in its field, the reason beside it",
        timeoutMs: 120000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await page.setViewportSize({ width: 1280, height: 900 });
            await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            const id = `${figureId}points`;
            const note = page.locator(`[id="${id}"] + span.qo-refusal`);
            for (const [typed, shown, reason] of [
                ["1", "2", "Sweep point count 1 lies outside 2 to 100000; using 2."],
                ["250000", "100000", "Sweep point count 250000 lies outside 2 to 100000; using 100000."],
            ]) {
                await enter(page, id, typed);
                await page.waitForFunction(([elementId, want]) => document.getElementById(elementId)?.value.trim() === want &&
                                               document.querySelector(`[id="${elementId}"] + span.qo-refusal`)?.textContent.includes(want),
                                           [id, shown], { timeout: scaled(actionLimitMs) })
                    .catch(async () => assert.fail(`${typed} shows ${await page.evaluate((i) => document.getElementById(i)?.value, id)}`));
                assert.equal(await note.textContent(), reason);
            }
            // A stop beyond the instrument's range: the module's own words, and the field holds the maximum.
            const stopId = `${figureId}stopvalue`;
            await enter(page, stopId, "1e9");
            await page.waitForFunction((elementId) => document.getElementById(elementId)?.getAttribute("data-qolast") === "50000000" &&
                                           document.querySelector(`[id="${elementId}"] + span.qo-refusal`),
                                       stopId, { timeout: scaled(actionLimitMs) })
                .catch(async () => assert.fail(`the stop field holds ${await page.locator(`[id="${stopId}"]`).getAttribute("data-qolast")}`));
            assert.equal(await page.locator(`[id="${stopId}"] + span.qo-refusal`).textContent(),
                         "Sweep stop value larger than maximal possible frequency. Will adjust stop value.");
            await page.screenshot({ path: path.join(artifactDir, "sweeper-corrections.png") });
            await enter(page, stopId, "1000000");
            await enter(page, id, "100");
            await note.waitFor({ state: "detached", timeout: scaled(actionLimitMs) });
        },
    },
    {
        name: "a file name that climbs out of the save folder is refused beside its field and Save writes under the name before",
        timeoutMs: 150000,
        async run({ environment, page, artifactDir }) {
            const servers = environment.servers;
            await openDevicePage(page, environment);
            await page.setViewportSize({ width: 1280, height: 900 });
            await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
            const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
            const id = `${figureId}filename`;
            const note = page.locator(`[id="${id}"] + span.qo-refusal`);
            const kept = "bench 1, 25 °C";
            await enter(page, id, kept);
            // Typed before the server took the first name, the second would find the name before it in force.
            await page.waitForFunction(([elementId, want]) => document.getElementById(elementId)?.getAttribute("data-qolast") === want,
                                       [id, kept], { timeout: scaled(actionLimitMs) });
            // The parent of the servers' folder is shared with other programs: only what appears now counts.
            const besideFolder = () => readdirSync(path.dirname(servers.folder)).filter((entry) => /^x(_|$)/.test(entry));
            const besideAtStart = besideFolder();
            await enter(page, id, "../x");
            await page.waitForFunction(([elementId, want]) => document.getElementById(elementId)?.value === want &&
                                           document.querySelector(`[id="${elementId}"] + span.qo-refusal`),
                                       [id, kept], { timeout: scaled(actionLimitMs) })
                .catch(async () => assert.fail(`the file field holds ${await page.evaluate((i) => document.getElementById(i)?.value, id)}`));
            assert.equal(await note.textContent(),
                         'The file name "../x" may not hold "/" or "\\": it names one file in its folder.');
            await page.screenshot({ path: path.join(artifactDir, "sweeper-file-name-refused.png") });

            await enter(page, `${figureId}points`, "5");
            const rows = await page.locator(`[id="${figureId}sweephistorylist"] > tr`).count();
            await runOnce(page, figureId, rows);
            await page.locator(`[id="${figureId}save"]`).click();
            const data = path.join(servers.folder, "data");
            const savedUnder = () => {
                const file = newestMatFile(data);
                return file && path.relative(data, file).split(path.sep).find((part) => part.startsWith(kept));
            };
            let saved;
            for (let waited = 0; !saved && waited < scaled(actionLimitMs); waited += 200) {
                await page.waitForTimeout(200);
                saved = savedUnder();
            }
            assert.equal(saved, `${kept}_000`);
            const named = (dir) => readdirSync(dir, { recursive: true }).filter((entry) => /(^|\/)x(_|$)/.test(entry));
            assert.deepEqual(named(servers.folder), []);
            assert.deepEqual(besideFolder().filter((entry) => !besideAtStart.includes(entry)), []);
            assert.equal(await page.evaluate((elementId) => document.getElementById(elementId).value, id), kept);
        },
    },
    {
        name: "an impedance analyser's Sweeper draws its default R in volts and Abs Z in ohms, each on an axis of its own",
        timeoutMs: 200000,
        async run({ page, artifactDir }) {
            await withSimulated("RQIA", async (servers) => {
                // 1 kohm || 100 pF at the terminals: |Z| near 1 kohm, falling above 1 MHz.
                await control(servers, `dut ${device} parallel r 1000 c 100e-12`);
                // An RQ has no Outputs tab.
                await openDevicePage(page, servers, factoryTabs.length - 1);
                await page.locator("li.tabselect label", { hasText: "Sweeper" }).click();
                const figureId = await page.locator('div.qo-figure[id$="sweep"]').first().getAttribute("id");
                const plotId = `${figureId}p0`;
                const groups = () => page.evaluate((id) =>
                    [...document.querySelectorAll(`[id="${id}signalgroups"] .bold`)].map((g) => g.textContent.trim()), figureId);
                const yTitle = async () => (await page.locator(`[id="${plotId}va0mainlabelyg"]`).textContent()).trim();
                await enter(page, `${figureId}points`, "20");
                await runOnce(page, figureId, 0);
                await page.screenshot({ path: path.join(artifactDir, "sweeper-rq.png") });

                const { names, waves } = await exportedWaves(page, plotId);
                assert.deepEqual(names, ["Demod 1 R", "Impedance 1 Abs Z"]);
                // Abs Z is drawn from its own results, not left empty beside the R curve.
                const absZ = waves[1].map((row) => row[1]);
                assert.ok(absZ.length === 20 && absZ.every((z) => z > 100 && z < 1200), `Abs Z ${absZ}`);
                assert.deepEqual((await groups()).filter((g) => !g.startsWith("[")), ["Demodulators (V)", "Impedance (\u2126)"]);
                // The selected group's axis is the impedance's, scaled to its values; R's axis is its own.
                assert.equal(await yTitle(), "Abs Z (\u2126)");
                const ticks = await page.locator(`[id="${plotId}va0labely"] text`).allTextContents();
                assert.ok(ticks.some((t) => Number(t) >= 900), `Abs Z axis ticks ${ticks}`);
                await page.locator(`[id="${plotId}"] g.legendrow`, { hasText: "Demod 1 R" }).click();
                await page.waitForFunction((id) => /^R \((\u00b5|\u03bc|m)?V\)$/.test(document.getElementById(`${id}va0mainlabelyg`)?.textContent.trim()),
                                           plotId, { timeout: scaled(actionLimitMs) });
                await page.screenshot({ path: path.join(artifactDir, "sweeper-rq-r.png") });
            });
        },
    },
];
