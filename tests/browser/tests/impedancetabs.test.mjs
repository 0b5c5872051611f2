// The impedance and calibration tabs of an RQ with its impedance option, as a user works with them: the
// simulator's device under test read uncalibrated, a user calibration measured step by step with the
// simulator's references and sent to the instrument, then the same device read true.
import assert from "node:assert/strict";
import path from "node:path";

import { actionLimitMs, scaled, showTab } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { choose, enter } from "./devicestate.test.mjs";
import { control, isLocked, lockedBecomes, withSimulated } from "./instrumenttabs.test.mjs";
import { addTabFromSideBar } from "./numerical.test.mjs";

// A calibration step sweeps the frequency range once per condition: minutes under the sanitizers.
const calibrationTimeoutMs = 1500000;
const dut = "parallel r 1000 c 100e-12";

const bound = (suffix) => `[data-qopath$="${suffix}"]`;

async function putAtTerminals(servers, what) {
    assert.equal(await control(servers, `dut ${device} ${what}`), "");
}

// Model R||C's two parameters as the Impedance tab shows them, averaged over a few updates.
async function shownParameters(page) {
    const read = () => page.evaluate(() => ["/value/0", "/value/1"].map((suffix) => {
        const field = [...document.querySelectorAll(`span[data-qopath$="${suffix}"]`)]
            .find((element) => element.offsetParent !== null);
        return field ? Number(field.getAttribute("data-qolast")) : NaN;
    }));
    await page.waitForFunction(() => [...document.querySelectorAll('span[data-qopath$="/value/0"]')]
        .some((e) => e.offsetParent !== null && Number(e.getAttribute("data-qolast")) > 0), null,
                               { timeout: scaled(20000) });
    const sums = [0, 0];
    const count = 8;
    for (let i = 0; i < count; ++i) {
        const [r, c] = await read();
        sums[0] += r;
        sums[1] += c;
        await new Promise((resolve) => setTimeout(resolve, 150));
    }
    return sums.map((sum) => sum / count);
}

function lamps(page) {
    return page.evaluate(() => [0, 1, 2, 3].map((i) => {
        const lamp = document.querySelector(`span[data-qopath$="/step/${i}/led"]`);
        return lamp.offsetParent === null ? "-" : lamp.getAttribute("data-qolast") ?? "0";
    }).join(""));
}

// The steps' names, "-" for a step whose button the mode hides.
function stepNames(page) {
    return page.evaluate(() => [0, 1, 2, 3].map((i) => {
        const button = document.querySelector(`button[data-qopath$="/step/${i}/button"]`);
        const label = document.querySelector(`span[data-qopath$="/step/${i}/label"]`);
        return button.offsetParent === null ? "-" : label.textContent.trim();
    }));
}

// One step as the user takes it: the step's button, the reference at the terminals, then Calibrate; done
// once the step's lamp lit and the module is idle again.
async function measureStep(page, servers, step, reference) {
    await page.locator(`button${bound(`/step/${step}/button`)}:visible`).click();
    // The buttons follow the module's step: only the chosen one is on.
    await page.waitForFunction((s) => [0, 1, 2, 3].every((i) => (document
        .querySelector(`button[data-qopath$="/step/${i}/button"]`).getAttribute("data-qolast") ?? "0") ===
        (i === s ? "1" : "0")), step, { timeout: scaled(20000) });
    await putAtTerminals(servers, reference);
    await page.locator(`button${bound("/impedanceModule/calibrate")}:visible`).click();
    await page.waitForFunction((s) => document.querySelector(`span[data-qopath$="/step/${s}/led"]`)
        ?.getAttribute("data-qolast") === "1", step, { timeout: scaled(600000) });
    return page.locator(`span${bound("/impedanceModule/message")}`).textContent();
}

// The two parameters of each model (by the parameter indices of the tab) from an impedance z at a frequency,
// as the instrument computes them.
function modelParameters(model, z, frequency) {
    const omega = 2 * Math.PI * frequency;
    const [re, im] = z;
    const magnitude2 = re * re + im * im;
    const y = [re / magnitude2, -im / magnitude2];
    const cs = -1 / (omega * im);
    const ls = im / omega;
    const d = Math.abs(re / im);
    return [[1 / y[0], y[1] / omega], [re, cs], [re, ls], [y[0], y[1]], [d, cs], [1 / d, cs], [d, ls],
            [1 / d, ls]][model];
}

// The parameter names the tab shows for each model (indices of the parameter rule: Rs Rp Cs Cp Ls Lp G B D Q).
const modelNames = [["1", "3"], ["0", "2"], ["0", "4"], ["6", "7"], ["8", "2"], ["9", "2"], ["8", "4"], ["9", "4"]];

// Every model of the Impedance tab's select, chosen as a user does: the tab names its two parameters and
// shows them as the known load gives them, against the reading of model 0 (Rp, Cp).
async function everyModelShowsTheLoad(page, servers, tabCount) {
    await putAtTerminals(servers, dut);
    // Every tab of the layout first: the last to arrive would be shown over the one the test chose.
    await openDevicePage(page, servers, tabCount);
    await showTab(page, "Impedance");
    const model = `select${bound(`/${device}/imps/0/model`)}`;
    await page.waitForFunction((s) => [...document.querySelectorAll(s)].some((e) => e.offsetParent !== null &&
        e.options.length === 8), model, { timeout: scaled(20000) });
    await choose(page, model, "0");
    const [rp, cp] = await shownParameters(page);
    const frequency = Number(await control(servers, `value /${device}/oscs/0/freq`));
    const admittance = [1 / rp, 2 * Math.PI * frequency * cp];
    const magnitude2 = admittance[0] ** 2 + admittance[1] ** 2;
    const z = [admittance[0] / magnitude2, -admittance[1] / magnitude2];
    for (let m = 0; m < 8; ++m) {
        await choose(page, model, String(m));
        const expected = modelParameters(m, z, frequency);
        await page.waitForFunction(([names, e]) => {
            const visible = (s) => [...document.querySelectorAll(s)].find((x) => x.offsetParent !== null);
            return [0, 1].every((k) => {
                const name = visible(`select[data-qopath$="/parameter/${k}"]`);
                const value = Number(visible(`span[data-qopath$="/value/${k}"]`)?.getAttribute("data-qolast"));
                return name?.value === names[k] && Math.abs(value - e[k]) <= 0.02 * Math.abs(e[k]);
            });
        }, [modelNames[m], expected], { timeout: scaled(20000) });
    }
    // A resistance reads with its prefix and unit.
    await choose(page, model, "1");
    await page.waitForFunction(() => [...document.querySelectorAll('span[data-qopath$="/value/0"]')]
        .some((e) => e.offsetParent !== null && /^[0-9.]+\u2009[mkM]?\u2126$/.test(e.textContent)), null,
                               { timeout: scaled(20000) });
}

// A step's message gives both estimates of its standard as numbers, each with its unit.
function assertEstimates(message, names) {
    for (const name of names) {
        assert.match(message, new RegExp(`${name} = -?[0-9.]+ ?[pnu\u00b5\u03bcmkMGT]?(\u2126|&#8486;|F|H)`), message);
    }
    assert.doesNotMatch(message, /NaN|not estimated/, message);
}

// A user calibration from the Calibration tab, Short to Transfer, as a user makes it: the tab dropped from the
// side bar, the sweep set, each reference at the terminals in turn; with the automatic store off the user
// sends the calibration, with it on the tab sends and stores it by itself. Afterwards the instrument reports
// the calibration valid and names it.
async function calibrateFromTheTab(page, servers, { internalInfo, mode, autoStore, comment = "" }) {
    await addTabFromSideBar(page, "tab-impcalib.html", page.locator("li.tabselect", { hasText: "Plotter" }),
                            page.locator("li.tabselect", { hasText: "Calibration" }));
    await showTab(page, "Calibration");
    if (mode) {
        await choose(page, `select${bound("/impedanceModule/mode")}`, mode);
    }
    // Short, open and load; step 3 has no use.
    await page.waitForFunction(() => document.querySelector('span[data-qopath$="/step/1/label"]')
        ?.textContent.trim() === "Open", null, { timeout: scaled(20000) });
    assert.deepEqual(await stepNames(page), ["Short", "Open", "Load", "-"]);
    assert.equal(await lamps(page), "000-");
    // The instrument's info text arrives escaped once; on a loaded machine after the steps' labels.
    const info = `span${bound("/calib/internal/info")}`;
    await page.waitForFunction((s) => document.querySelector(s)?.textContent, info,
                               { timeout: scaled(actionLimitMs) })
        .catch(() => {});
    assert.equal(await page.locator(info).textContent(), internalInfo);
    const userInfo = `span${bound("/calib/user/info")}`;
    assert.equal(await page.locator(userInfo).textContent(), "No user calibration");

    await choose(page, `select${bound("/calib/autostore")}`, autoStore ? "1" : "0");
    await enter(page, `input${bound("/impedanceModule/freq/start")}`, "1000");
    await enter(page, `input${bound("/impedanceModule/freq/stop")}`, "1000000");
    await enter(page, `input${bound("/impedanceModule/freq/samplecount")}`, "13");
    if (comment) {
        await enter(page, `input${bound("/impedanceModule/comment")}`, comment);
    }
    await lockedBecomes(page, `button${bound("/impedanceModule/todevice")}`, true);

    for (const [step, reference, after, estimates] of [[0, "short", "100-", ["Rs", "Ls"]],
                                                       [1, "open", "110-", ["Rp", "Cp"]],
                                                       [2, "load", "111-", ["Rp", "Cp"]]]) {
        const message = await measureStep(page, servers, step, reference);
        assert.equal(await lamps(page), after, message);
        assertEstimates(message, estimates);
        if (step < 2) {
            assert.ok(await isLocked(page, `button${bound("/impedanceModule/todevice")}`),
                      "no transfer before every step is measured");
        }
    }
    if (!autoStore) {
        await lockedBecomes(page, `button${bound("/impedanceModule/todevice")}`, false);
        await page.locator(`button${bound("/impedanceModule/todevice")}:visible`).click();
    }
    await page.waitForFunction(() => document.querySelector('span[data-qopath$="/impedanceModule/message"]')
        ?.textContent.includes("Transfer to device succeeded."), null, { timeout: scaled(120000) });
    assert.equal(await control(servers, `value /${device}/imps/0/calib/user/enable`), "1");
    // The instrument took it: the valid lamp lights and the info names it, stored when the tab stored it.
    await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "1",
                               `span${bound("/calib/user/valid")}`, { timeout: scaled(20000) });
    // The instrument names the calibration by its time and the comment typed on the tab.
    const named = new RegExp(`^User calibration of [0-9/: ]+${comment ? `: ${comment}` : ""}${autoStore ? " \\(stored\\)" : ""}$`);
    await page.waitForFunction(([s, pattern]) => new RegExp(pattern).test(document.querySelector(s)?.textContent),
                               [userInfo, named.source], { timeout: scaled(20000) });
}

export const tests = [
    {
        name: "a user calibration from the Calibration tab makes the Impedance tab show 1 kohm || 100 pF true",
        timeoutMs: calibrationTimeoutMs,
        async run({ page }) {
            await withSimulated("RQIA", async (servers) => {
                await putAtTerminals(servers, dut);
                await openDevicePage(page, servers);
                await showTab(page, "Impedance");
                await choose(page, `select${bound(`/${device}/imps/0/model`)}`, "0");
                const raw = await shownParameters(page);
                // Uncalibrated: the front end's error shows, within what it can be.
                assert.ok(Math.abs(raw[0] / 1000 - 1) < 0.1 && Math.abs(raw[1] / 100e-12 - 1) < 0.2,
                          `uncalibrated ${raw}`);
                assert.ok(Math.abs(raw[0] / 1000 - 1) > 1e-3 || Math.abs(raw[1] / 100e-12 - 1) > 5e-3,
                          `the uncalibrated reading ${raw} shows no front-end error`);

                // An RQ without its option FF calibrates short, open and load.
                await calibrateFromTheTab(page, servers, { internalInfo: "Factory calibration <RQ> & checked",
                                                           autoStore: false, comment: "bench 2" });

                await putAtTerminals(servers, dut);
                await showTab(page, "Impedance");
                const deadline = Date.now() + scaled(30000);
                let calibrated;
                for (;;) {
                    calibrated = await shownParameters(page);
                    if ((Math.abs(calibrated[0] / 1000 - 1) < 1e-3 && Math.abs(calibrated[1] / 100e-12 - 1) < 5e-3) ||
                        Date.now() > deadline) {
                        break;
                    }
                }
                assert.ok(Math.abs(calibrated[0] / 1000 - 1) < 1e-3, `R ${calibrated[0]}`);
                assert.ok(Math.abs(calibrated[1] / 100e-12 - 1) < 5e-3, `C ${calibrated[1]}`);
            });
        },
    },
    {
        name: "a KX2 with its impedance option calibrates short, open and load through its amplifier and stores it",
        timeoutMs: calibrationTimeoutMs,
        async run({ page, artifactDir }) {
            await withSimulated("KX2LI:IA", async (servers) => {
                await openDevicePage(page, servers, factoryTabs.length + 1);
                // A KX2 starts with the internal calibration; the user picks the user calibration's SOL.
                await calibrateFromTheTab(page, servers, { internalInfo: "Factory calibration", mode: "7",
                                                           autoStore: true });
                assert.equal(await control(servers, `value /${device}/zctrls/0/tamp/0/currentgain`), "100");
                await page.screenshot({ path: path.join(artifactDir, "impedance-calibration-kx2.png") });
            });
        },
    },
    // An RQ has no Outputs tab, a KX2 with its impedance option the Impedance tab besides.
    ...[["RQ", "RQIA", factoryTabs.length], ["KX2", "KX2LI:IA", factoryTabs.length + 1]].map(([family, instrumentType, tabs]) => ({
        name: `on ${family} every impedance model shows its two parameters of the known load`,
        timeoutMs: 240000,
        async run({ page }) {
            await withSimulated(instrumentType, (servers) => everyModelShowsTheLoad(page, servers, tabs));
        },
    })),
];
