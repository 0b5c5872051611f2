// Not yet in the suite: in the browser the tab shows, takes the typed program and compiles it, but the
// save-as confirmation does not yet save under the entered name. Move it to tests/ once that is mended.
// The AWG tab as a user on a JXR with the AWG option meets it: a program typed into the editor, saved as a
// file and compiled; the instrument's checksum is the CRC of the image the compiler's driver writes for the
// same text; the waveform table lists the waveform; a single run ends by itself; a syntax error is shown
// with its line; the file survives a reload, a swap file keeps unsaved edits, and names outside the
// source folder are refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { ServerPair, scaled } from "./harness.mjs";
import { device, openDevicePage } from "./tests/devicepage.test.mjs";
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

// The CRC of the image that the compiler's own driver writes for the text.
function driverChecksum(text) {
    const folder = mkdtempSync(path.join(os.tmpdir(), "kelvor-awgc-"));
    try {
        const source = path.join(folder, "demo.seqc");
        const image = path.join(folder, "demo.elf");
        writeFileSync(source, text);
        execFileSync(path.join(process.env.KELVOR_BINARY_DIR, "bin", "awgc"), ["-o", image, source]);
        return crc16(readFileSync(image));
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
}

async function startServers(artifactDir) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `awg-control-port-${process.pid}`);
    await servers.start({ simulatorArgs: ["--device", `JXRLI:AWG@${device}`, "--control-port", "0",
                                          "--control-port-file", controlFile] });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

// Drags the AWG entry of the side bar onto the first tab and shows the new tab.
async function openAwgTab(page) {
    const entry = page.locator('#sidebar [data-qopath="tab-awg.html"]');
    await entry.waitFor({ state: "attached" });
    const target = page.locator("li.tabselect").first();
    const from = await entry.boundingBox();
    const to = await target.boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 5, from.y + from.height / 2 + 5, { steps: 2 });
    await page.mouse.move(to.x + 3, to.y + to.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.locator("li.tabselect label", { hasText: "AWG" }).first().click();
    await page.locator(".qo-awg-editor:not(.qo-awg-assembly) textarea:visible").waitFor({ timeout: scaled(20000) });
}

const editor = (page) => page.locator(".qo-awg-editor:not(.qo-awg-assembly) textarea:visible").first();
const awg = (page, suffix) => page.locator(`.qo-awg [id$="${suffix}"]:visible`).first();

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

function statusText(page) {
    return page.locator(".qo-awg-status:visible").first().textContent();
}

async function waitForStatus(page, pattern) {
    try {
        await page.waitForFunction((source) => new RegExp(source).test(document.querySelector(".qo-awg-status")?.textContent ?? ""),
                                   pattern.source, { timeout: scaled(30000) });
    } catch (error) {
        const shown = await page.evaluate(() => ({
            status: document.querySelector(".qo-awg-status")?.textContent,
            source: document.querySelector(".qo-awg select[id$=sourcefilelist]")?.value,
            text: document.querySelector(".qo-awg textarea")?.value,
        }));
        throw new Error(`the compiler's status never matched ${pattern}: ${JSON.stringify(shown)}`);
    }
}

export const tests = [
    {
        name: "a program typed in the AWG tab is saved, compiled, uploaded and run once",
        timeoutMs: 180000,
        async run({ environment, page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openDevicePage(page, servers, 4);
                await openAwgTab(page);
                // A new buffer, typed into and saved under a name.
                await awg(page, "new").click();
                await page.waitForFunction(() => document.querySelector(".qo-awg select[id$=sourcefilelist]")?.value === ".hidden.untitled1",
                                           null, { timeout: scaled(20000) });
                await typeProgram(page, program);
                await saveAs(page, "demo.seqc");
                await waitForStatus(page, /Compilation successful/);
                const sourceFile = path.join(servers.folder, "data", "awg", "src", "demo.seqc");
                assert.equal(readFileSync(sourceFile, "utf8"), program);

                await page.waitForFunction((want) => document.querySelector(".qo-awg [id$=elfchecksum]")?.textContent.trim() === String(want),
                                           driverChecksum(program), { timeout: scaled(30000) });
                const checksum = await control(servers.controlPort, `value /${device}/awgs/0/elf/checksum`);
                assert.match(checksum, new RegExp(`\\b${driverChecksum(program)}\\b`));

                const row = page.locator('.qo-awg tbody[id$="waveformsbody"] tr').first();
                await row.waitFor({ timeout: scaled(20000) });
                const cells = await row.locator("td").allTextContents();
                assert.equal(cells[3], "1024", `waveform row ${cells}`);

                await awg(page, "single").click();
                await page.waitForFunction(() => document.querySelector(".qo-awg [id$=seqstatus]")?.textContent.trim() === "1",
                                           null, { timeout: scaled(20000) });
                await page.waitForFunction(() => document.querySelector(".qo-awg [id$=seqstatus]")?.textContent.trim() === "0",
                                           null, { timeout: scaled(20000) });

                // A syntax error: the compiler's numbered message with its line, linked to it.
                await typeProgram(page, "var a = 1;\nvar b = ;\n");
                await awg(page, "save").click();
                await waitForStatus(page, /line: 2/);
                const link = page.locator(".qo-awg-messages a.qo-awg-line").first();
                assert.equal(await link.textContent(), "line 2");

                // Unsaved edits go to the swap file when the user leaves the file.
                await typeProgram(page, program + "// unsaved\n");
                await page.waitForTimeout(400);
                await page.locator(".qo-awg select[id$=sourcefilelist]:visible").selectOption(".hidden.device");
                const swap = path.join(servers.folder, "data", "awg", "src", ".demo.seqc.swap");
                await page.waitForFunction(() => true);
                for (let tries = 0; tries < 100 && !existsSync(swap); ++tries) {
                    await page.waitForTimeout(100);
                }
                assert.equal(readFileSync(swap, "utf8"), program + "// unsaved\n");

                // The file is listed after a reload.
                await page.reload();
                await openAwgTab(page);
                await page.waitForFunction(() => [...(document.querySelector(".qo-awg select[id$=sourcefilelist]")?.options ?? [])]
                    .some((option) => option.value === "demo.seqc"), null, { timeout: scaled(20000) });

                // A name outside the source folder is refused with a message.
                await saveAs(page, "../escape.seqc");
                await page.waitForFunction(() => !document.getElementById("msgdialog").hidden, null, { timeout: scaled(10000) });
                assert.match(await page.locator("#msgdialogtext").textContent(), /not a file name of the source folder/);
                assert.equal(existsSync(path.join(servers.folder, "data", "awg", "escape.seqc")), false);
            } finally {
                await servers.stop();
            }
        },
    },
];
