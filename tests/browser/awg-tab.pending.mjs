// Not yet in the suite: one run in three still ends with the save-as from the page writing nothing (the
// Save As press, the name and its OK are told in one pass since the tab reads the name and the press from
// the path table, yet a run still misses it). Move it to tests/ once that is found.
// The AWG tab as a user on a JXR with the AWG option meets it: a program typed into the editor, saved as a
// file and compiled; the instrument's checksum is the CRC of the image the compiler's driver writes for the
// same source; the waveform table lists the waveform; a single run ends by itself; a syntax error is shown
// with its line; the file survives a reload and a swap file keeps unsaved edits.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";

import { ServerPair, scaled } from "./harness.mjs";
import { device, openDevicePage } from "./tests/devicepage.test.mjs";
import { choose } from "./tests/devicestate.test.mjs";
import { control, readControlPort } from "./tests/sessiondialog.test.mjs";

const program = "playWave(sine(1024, 1.0, 0, 4));\n";

function crc16(bytes) {
    let crc = 0xffff;
    for (const byte of bytes) {
        crc ^= byte << 8;
        for (let bit = 0; bit < 8; ++bit) {
            crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
        }
    }
    return crc;
}

// The CRC of the image that the compiler's own driver writes for the source file, given the module's wave
// folder and image name: the image's descriptive sections name them. The driver writes over the module's
// image; an equal image leaves it as it was.
function driverChecksum(awgFolder, name) {
    const image = path.join(awgFolder, "elf", name.replace(/\.seqc$/, ".elf"));
    execFileSync(path.join(process.env.KELVOR_BINARY_DIR, "bin", "awgc"),
                 ["--waves", path.join(awgFolder, "waves"), "-o", image, path.join(awgFolder, "src", name)]);
    return crc16(readFileSync(image));
}

async function startServers(artifactDir) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `awg-control-port-${process.pid}`);
    await servers.start({ simulatorArgs: ["--device", `JXRLI:AWG@${device}`, "--control-port", "0",
                                          "--control-port-file", controlFile] });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

const editor = (page) => page.locator(".qo-awg-editor:not(.qo-awg-assembly) textarea:visible").first();
const awg = (page, suffix) => page.locator(`.qo-awg [id$="${suffix}"]:visible`).first();
const fileList = ".qo-awg select[id$=sourcefilelist]";

// Shows the AWG tab: the one the layout keeps, or a new one dragged from the side bar onto the first tab.
async function openAwgTab(page) {
    const label = page.locator("li.tabselect label", { hasText: "AWG" }).first();
    if (await label.count() === 0) {
        const entry = page.locator('#sidebar [data-qopath="tab-awg.html"]');
        await entry.waitFor({ state: "attached" });
        const from = await entry.boundingBox();
        const to = await page.locator("li.tabselect").first().boundingBox();
        await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
        await page.mouse.down();
        await page.mouse.move(from.x + from.width / 2 + 5, from.y + from.height / 2 + 5, { steps: 2 });
        await page.mouse.move(to.x + 3, to.y + to.height / 2, { steps: 5 });
        await page.mouse.up();
    }
    await label.click();
    await editor(page).waitFor({ timeout: scaled(20000) });
}

// A user clicks a button once the page shows it enabled (Save waits for the server to see the edit).
async function clickOnceEnabled(page, suffix) {
    await page.waitForFunction((s) => {
        const button = [...document.querySelectorAll(`.qo-awg [id$="${s}"]`)].find((e) => e.offsetParent !== null);
        return button && !button.hasAttribute("readonly") && !button.disabled;
    }, suffix, { timeout: scaled(20000) });
    await awg(page, suffix).click();
}

// The user's pointer on the list sends what the editor still holds first, as on a button of the tab.
async function chooseSource(page, value) {
    await page.locator(`${fileList}:visible`).first().dispatchEvent("pointerdown");
    await choose(page, fileList, value);
}

async function typeProgram(page, text) {
    await editor(page).fill(text);
    await editor(page).dispatchEvent("input");
}

async function saveAs(page, name) {
    await awg(page, "saveas").click();
    await awg(page, "filename").fill(name);
    await awg(page, "filename").press("Enter");
    await awg(page, "filenameok").click();
}

async function waitForText(page, selector, pattern) {
    try {
        await page.waitForFunction(([css, source]) => new RegExp(source).test(document.querySelector(css)?.textContent ?? ""),
                                   [selector, pattern.source], { timeout: scaled(30000) });
    } catch (error) {
        const shown = await page.evaluate((css) => ({
            shown: document.querySelector(css)?.textContent,
            source: document.querySelector(".qo-awg select[id$=sourcefilelist]")?.value,
            text: document.querySelector(".qo-awg textarea")?.value,
        }), selector);
        throw new Error(`${selector} never matched ${pattern}: ${JSON.stringify(shown)}`);
    }
}

const waitForStatus = (page, pattern) => waitForText(page, ".qo-awg-status", pattern);

async function waitForSelection(page, value) {
    await page.waitForFunction((want) => document.querySelector(".qo-awg select[id$=sourcefilelist]")?.value === want,
                               value, { timeout: scaled(20000) });
}

export const tests = [
    {
        name: "a program typed in the AWG tab is saved, compiled, uploaded and run once",
        timeoutMs: 240000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                const awgFolder = path.join(servers.folder, "data", "awg");
                await openDevicePage(page, servers, 4);
                await openAwgTab(page);
                // A new buffer, typed into and saved under a name: the save compiles and uploads it.
                await awg(page, "new").click();
                await waitForSelection(page, ".hidden.untitled1");
                await typeProgram(page, program);
                await saveAs(page, "demo.seqc");
                await waitForSelection(page, "demo.seqc");
                await waitForStatus(page, /Compilation successful/);
                assert.equal(readFileSync(path.join(awgFolder, "src", "demo.seqc"), "utf8"), program);

                // The instrument checked the image the driver writes for the same source.
                const instrumentChecksum = () => control(servers.controlPort, `value /${device}/awgs/0/elf/checksum`);
                const deadline = Date.now() + scaled(20000);
                while (await instrumentChecksum() === "ok 0" && Date.now() < deadline) {
                    await page.waitForTimeout(100);
                }
                const uploaded = await instrumentChecksum();
                assert.equal(uploaded, `ok ${driverChecksum(awgFolder, "demo.seqc")}`);

                const row = page.locator('.qo-awg tbody[id$="waveformsbody"] tr').first();
                await row.waitFor({ timeout: scaled(20000) });
                const cells = await row.locator("td").allTextContents();
                assert.equal(cells[2], "1", `waveform row ${cells}`);
                assert.equal(cells[3], "1024", `waveform row ${cells}`);

                // One run, which ends by itself.
                await awg(page, "single").click();
                await waitForText(page, ".qo-awg [id$=seqstatus]", /^\s*1\s*$/);
                await waitForText(page, ".qo-awg [id$=seqstatus]", /^\s*0\s*$/);

                // A syntax error: the compiler's message with its line, linked to it.
                await typeProgram(page, "var a = 1;\nvar b = ;\n");
                await clickOnceEnabled(page, "save");
                await waitForStatus(page, /Compiler Error \(line: 2\): syntax error/);
                const link = page.locator(".qo-awg-messages a.qo-awg-line").first();
                assert.equal(await link.textContent(), "line 2");
                await link.click();
                assert.equal(await editor(page).evaluate((area) => area.value.slice(area.selectionStart, area.selectionEnd)),
                             "var b = ;");

                // Unsaved edits wait in the swap file when the user leaves the file.
                const edited = program + "// unsaved\n";
                await typeProgram(page, edited);
                await chooseSource(page, ".hidden.device");
                await waitForSelection(page, ".hidden.device");
                const swap = path.join(awgFolder, "src", ".demo.seqc.swap");
                await page.waitForFunction(() => true);
                for (let tries = 0; tries < 100 && !existsSync(swap); ++tries) {
                    await page.waitForTimeout(100);
                }
                assert.equal(readFileSync(swap, "utf8"), edited);
                assert.equal(readFileSync(path.join(awgFolder, "src", "demo.seqc"), "utf8"), "var a = 1;\nvar b = ;\n");

                // After a reload the file is listed, marked as edited, and opens with the unsaved edits.
                await openDevicePage(page, servers, 4);
                await openAwgTab(page);
                await page.waitForFunction(() => [...(document.querySelector(".qo-awg select[id$=sourcefilelist]")?.options ?? [])]
                    .some((option) => option.value === "demo.seqc" && option.textContent === "demo.seqc *"),
                                           null, { timeout: scaled(20000) });
                await chooseSource(page, "demo.seqc");
                await page.waitForFunction((want) => document.querySelector(".qo-awg textarea")?.value === want, edited,
                                           { timeout: scaled(20000) });

            } finally {
                await servers.stop();
            }
        },
    },
];
