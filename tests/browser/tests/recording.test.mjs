// Recording from the Config tab as a user does it: the signal picked from what the instrument streams, the
// format chosen, Record switched on for some seconds while the tab shows what is saved, then the recording
// found in the Files tab, downloaded and read as scipy, numpy and a text reader read it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";

import { busyAnswerDelayMs, delayAnswers, scaled, showTab, sourceDir } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { makeReadOnly, makeWritable } from "./configtab.test.mjs";
import { choose } from "./devicestate.test.mjs";
import { withSimulated } from "./instrumenttabs.test.mjs";

const config = ".qo-config";
const bound = (p) => `[data-qopath="${p}"]`;
const recordedSeconds = 5;

// A KX2 with the impedance option streams both the demodulator sample and the impedance sample.
const recordings = [
    { format: "0", label: "MAT", kind: "mat", node: "demods", delimiter: null, listed: ["\\.mat$"] },
    // The CSV delimiter is a preference of the same tab: the file shows the one chosen.
    { format: "1", label: "CSV", kind: "csv", node: "demods", delimiter: "0", listed: ["\\.csv$", "^structure\\.xml$"] },
    // ZView files hold impedance samples.
    { format: "2", label: "ZView", kind: "zview", node: "imps", delimiter: null, listed: ["\\.txt$"] },
];
const delimiters = { 0: ",", 1: ";", 2: "\t" };

function shown(page, selector) {
    return page.evaluate((s) => [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null)?.textContent ?? "",
                         selector);
}

// Until the shown element's text matches the pattern.
function waitShown(page, selector, pattern, timeout = scaled(20000)) {
    return page.waitForFunction(([s, p]) => {
        const element = [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null);
        return element && new RegExp(p).test(element.textContent);
    }, [selector, pattern], { timeout });
}

// Picks the node kind and channel 0 and adds (or removes) it, as the tab's controls offer them.
async function pickSignal(page, node, button) {
    await choose(page, `${config} select[data-qopath$="/recordsignal"]`, `/${device}/${node}/_channel_/sample`);
    await choose(page, `${config} select[data-qopath$="/recordchannel"]`, "0");
    await page.locator(`${config} button[data-qopath$="/record${button}"]:visible`).click();
}

async function setRecording(page, on) {
    const box = page.locator(`${config} input${bound("/local/streaming")}:visible`);
    await (on ? box.check() : box.uncheck());
}

function formatSelectDisabled(page, disabled) {
    return page.waitForFunction(([s, d]) => [...document.querySelectorAll(s)]
        .some((e) => e.offsetParent !== null && e.disabled === d), [`${config} select${bound("/local/fileformat")}`, disabled]);
}

// Opens the recording's folder in the Files tab, chooses all its files and downloads them (several as a
// ZIP archive); the saved path.
async function downloadRecording(page, sessionFolder, streamFolder, listed, artifactDir) {
    await showTab(page, "Files");
    const label = (text) => page.locator("[data-qoclass=filetree] .qo-tree-label", { hasText: text }).first();
    await label(sessionFolder).click();
    // The session's folder lists its recordings; a double click opens one.
    const rows = page.locator("tbody[id$=folderviewbody] tr:visible");
    await rows.filter({ hasText: streamFolder }).locator("td", { hasText: streamFolder }).first().dblclick();
    // The view shows the recording's folder once no other recording's folder is listed.
    await page.waitForFunction((patterns) => {
        const shownNames = [...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
            .filter((tr) => tr.offsetParent !== null).map((tr) => tr.children[1]?.textContent ?? "");
        return !shownNames.some((n) => /^stream_\d+$/.test(n)) &&
            patterns.every((p) => shownNames.some((n) => new RegExp(p).test(n)));
    }, listed);
    const names = await rows.evaluateAll((trs) => trs.map((tr) => tr.children[1].textContent));
    // One file after the other, each added to the files chosen once the server shows the ones before.
    for (const [i, name] of names.entries()) {
        await rows.filter({ hasText: name }).locator("td", { hasText: name }).first()
            .click({ modifiers: i === 0 ? [] : ["Control"] });
        await page.waitForFunction((chosen) => chosen.every((n) => [...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
            .some((tr) => tr.children[1]?.textContent === n && tr.getAttribute("aria-selected") === "true")),
                                   names.slice(0, i + 1));
        await page.waitForTimeout(300);
    }
    const [download] = await Promise.all([page.waitForEvent("download"),
                                          page.locator("button[data-rfm=download]:visible").click()]);
    const saved = path.join(artifactDir, `recording-${streamFolder}-${download.suggestedFilename()}`);
    await download.saveAs(saved);
    await showTab(page, "Config");
    return { saved, names };
}

function readRecording(kind, file, delimiter) {
    const out = execFileSync("/usr/bin/python3", [path.join(sourceDir, "tests", "browser", "recording_check.py"),
                                                  kind, file, ...(delimiter ? [delimiter] : [])], { encoding: "utf8" });
    const [samples, gaps] = out.trim().split(" ").map(Number);
    return { samples, gaps };
}

export const tests = [
    {
        name: "a recording made on the Config tab in each format is found in the Files tab and reads back whole",
        timeoutMs: 300000,
        async run({ page, artifactDir }) {
            await withSimulated("KX2LI:IA", async (servers) => {
                await openDevicePage(page, servers, factoryTabs.length + 1);
                await showTab(page, "Config");
                // One second of buffer: the data reach the files while the recording runs.
                const buffer = page.locator(`${config} input${bound("/local/buffersize")}:visible`);
                await buffer.fill("1");
                await buffer.press("Enter");
                await page.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "1",
                                           `${config} input${bound("/local/buffersize")}`);
                let previous = null;
                let lastFolder = "";
                for (const recording of recordings) {
                    if (previous !== recording.node) {
                        if (previous) {
                            await pickSignal(page, previous, "remove");
                        }
                        await pickSignal(page, recording.node, "add");
                        await waitShown(page, `${config} ${bound("/local/streamingnodes")}`,
                                        `^/${device}/${recording.node}/0/sample$`);
                        previous = recording.node;
                    }
                    if (recording.delimiter) {
                        await choose(page, `${config} select${bound("/local/csvdelimitersel")}`, recording.delimiter);
                    }
                    await choose(page, `${config} select${bound("/local/fileformat")}`, recording.format);
                    await setRecording(page, true);
                    // While it runs, format and drive stay as they are; the footer shows it on every tab.
                    await formatSelectDisabled(page, true);
                    assert.ok(await page.locator(`#footer input${bound("/local/streaming")}`).isChecked());
                    // Each recording has a folder of its own.
                    await page.waitForFunction(([s, last]) => [...document.querySelectorAll(s)]
                        .some((e) => e.offsetParent !== null && /\/stream_\d+$/.test(e.textContent) && e.textContent !== last),
                                               [`${config} ${bound("/local/recording/folder")}`, lastFolder]);
                    await waitShown(page, `${config} ${bound("/local/recording/savedbytes")}`,
                                    "^0*[1-9][0-9.]*\\s?[kM]?B$");
                    assert.match(await shown(page, `${config} ${bound("/local/recording/queuedchunks")}`), /^\d+$/);
                    await page.screenshot({ path: path.join(artifactDir, `recording-${recording.label}.png`) });
                    await page.waitForTimeout(recordedSeconds * 1000);
                    await setRecording(page, false);
                    await formatSelectDisabled(page, false);
                    assert.ok(!(await page.locator(`#footer input${bound("/local/streaming")}`).isChecked()));

                    const folder = await shown(page, `${config} ${bound("/local/recording/folder")}`);
                    lastFolder = folder;
                    const sessionFolder = path.basename(path.dirname(folder));
                    const stream = path.basename(folder);
                    // The files are complete once the last hand-over is written.
                    await page.waitForTimeout(2000);
                    const { saved, names } = await downloadRecording(page, sessionFolder, stream, recording.listed,
                                                                      artifactDir);
                    const read = readRecording(recording.kind, saved, recording.delimiter && delimiters[recording.delimiter]);
                    // The simulator streams some 1.7 kSa/s of each sample.
                    assert.ok(read.samples > 1000 * recordedSeconds, `${recording.label} ${names}: ${read.samples} samples`);
                    assert.equal(read.gaps, 0, `${recording.label}: a recording on an idle simulator has no gap`);
                }
            });
        },
    },
    {
        // A busy server answers late, and the page sends what the user does meanwhile in one message: the next
        // signal picked right after a click must not become the signal the click adds or removes.
        name: "on a busy server Add and Remove take the signal picked before the click, not the one picked right after",
        timeoutMs: 180000,
        async run({ environment, page }) {
            const answers = await delayAnswers(page);
            await openDevicePage(page, environment);
            await showTab(page, "Config");
            const signalSelect = `${config} select[data-qopath$="/recordsignal"]`;
            // The tab's select offers what the instrument streams once the session knows it.
            const offered = await page.waitForFunction((s) => {
                const select = [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null);
                const values = [...(select?.options ?? [])].map((option) => option.value)
                    .filter((v) => /\/_channel_\/sample$/.test(v));
                return values.length >= 2 ? values : null;
            }, signalSelect, { timeout: scaled(20000) });
            const kinds = await offered.jsonValue();
            const [first, second] = kinds.slice(0, 2).map((kind) => kind.replace("_channel_", "0"));
            const listed = `${config} ${bound("/local/streamingnodes")}`;
            // The click, and at once the other signal, as a user moves on.
            const clickThenPick = async (kind, button, next) => {
                await choose(page, signalSelect, kind);
                await choose(page, `${config} select[data-qopath$="/recordchannel"]`, "0");
                await page.locator(`${config} button[data-qopath$="/record${button}"]:visible`).click();
                await page.locator(`${signalSelect}:visible`).selectOption(next);
            };
            const escaped = (node) => node.replace(/[/.]/g, "\\$&");
            answers.ms = busyAnswerDelayMs;
            await clickThenPick(kinds[0], "add", kinds[1]);
            await waitShown(page, listed, `^${escaped(first)}$`);
            await page.waitForTimeout(1000);
            assert.equal(await shown(page, listed), first);
            await clickThenPick(kinds[1], "add", kinds[0]);
            await waitShown(page, listed, `^(${escaped(first)},${escaped(second)}|${escaped(second)},${escaped(first)})$`);
            await clickThenPick(kinds[0], "remove", kinds[1]);
            await waitShown(page, listed, `^${escaped(second)}$`);
            // What is shown stays: nothing of the batch came late.
            await page.waitForTimeout(1000);
            assert.equal(await shown(page, listed), second);
        },
    },
    {
        name: "a recording that cannot write stops, says why on the page and unticks Record",
        timeoutMs: 180000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await showTab(page, "Config");
            // The data folder takes no new folder: the recording's cannot be made.
            const data = path.join(environment.servers.folder, "data");
            makeReadOnly(data);
            try {
                const buffer = page.locator(`${config} input${bound("/local/buffersize")}:visible`);
                await buffer.fill("1");
                await buffer.press("Enter");
                await pickSignal(page, "demods", "add");
                await setRecording(page, true);
                await page.waitForFunction(() => !document.getElementById("msgdialog").hidden, undefined,
                                           { timeout: scaled(30000) });
                assert.equal(await page.locator("#msgdialogtitle").textContent(), "Recording Error");
                assert.match(await page.locator("#msgdialogtext").textContent(), /^Recording stopped: /);
                await page.screenshot({ path: path.join(artifactDir, "recording-write-failure.png") });
                await page.click("#msgdialogconfirm");
                await page.waitForFunction((s) => [...document.querySelectorAll(s)].every((box) => !box.checked),
                                           `input${bound("/local/streaming")}`);
                await formatSelectDisabled(page, false);
            } finally {
                makeWritable(data);
            }
        },
    },
];
