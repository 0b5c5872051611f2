// The AWG tab as a user on a JXR with the AWG option meets it: a program typed into the editor, saved as a
// file and compiled; the instrument's checksum is the CRC of the image the compiler's driver writes for the
// same source, and the tab's Upload and CRC fields show the module's numbers; the waveform table lists the
// waveform; a single run ends by itself; a syntax error is shown with its line; the file survives a reload
// and a swap file keeps unsaved edits; names outside the folders are refused with the reason shown.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";

import { ServerPair, scaled } from "../harness.mjs";
import { device, factoryTabs, openDevicePage } from "./devicepage.test.mjs";
import { choose } from "./devicestate.test.mjs";
import { addTabFromSideBar } from "./numerical.test.mjs";
import { control, readControlPort } from "./sessiondialog.test.mjs";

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

async function startServers(artifactDir, webServerArgs = ["--discovery", "0"]) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `awg-control-port-${process.pid}`);
    await servers.start({ simulatorArgs: ["--device", `JXRLI:AWG@${device}`, "--control-port", "0",
                                          "--control-port-file", controlFile], webServerArgs });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

const editor = (page) => page.locator(".qo-awg-editor:not(.qo-awg-assembly) textarea:visible").first();
const awg = (page, suffix) => page.locator(`.qo-awg [id$="${suffix}"]:visible`).first();
const fileList = ".qo-awg select[id$=sourcefilelist]";

// Shows a new AWG tab, dragged from the side bar onto the first tab (a reload starts a session with the
// factory layout again). The drag waits for the whole factory layout, whose growing rows move the drop's
// target; a banner that comes or goes (a busy data server) still moves everything under the pointer, so a
// drag that made no tab is tried again, as a user would.
async function openAwgTab(page, servers) {
    await openDevicePage(page, servers, 1);
    // A whole factory layout takes long on a busy machine.
    await page.waitForFunction((count) => document.querySelectorAll("li.tabselect").length >= count,
                               factoryTabs.length, { timeout: scaled(90000) });
    const label = page.locator("li.tabselect label", { hasText: "AWG" }).first();
    await addTabFromSideBar(page, "tab-awg.html", page.locator("li.tabselect"), label, 10000);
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

// Until the simulator answers the control command so.
async function untilControl(servers, command, answer) {
    const deadline = Date.now() + scaled(20000);
    let last = "";
    while (Date.now() < deadline) {
        last = await control(servers.controlPort, command);
        if (last === answer) {
            return;
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw new Error(`${command} stayed ${last}, never ${answer}`);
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
                await openAwgTab(page, servers);
                // A new buffer, typed into and saved under a name: the save compiles and uploads it.
                await awg(page, "new").click();
                await waitForSelection(page, ".hidden.untitled1");
                await typeProgram(page, program);
                await saveAs(page, "demo.seqc");
                await waitForSelection(page, "demo.seqc");
                await waitForStatus(page, /Compilation successful/);
                assert.equal(readFileSync(path.join(awgFolder, "src", "demo.seqc"), "utf8"), program);

                // Once the tab's Upload field tells the upload done, the instrument holds the CRC of the image the
                // compiler's driver writes for the same source, and the tab's CRC field shows it.
                await waitForText(page, ".qo-awg [id$=elfstatus]", /^0$/);
                const checksum = driverChecksum(awgFolder, "demo.seqc");
                assert.equal(await control(servers.controlPort, `value /${device}/awgs/0/elf/checksum`), `ok ${checksum}`);
                await waitForText(page, ".qo-awg [id$=elfchecksum]", new RegExp(`^${checksum}$`));
                // Each field reads beside its own label (a label between two fields of one cell showed first).
                for (const [label, field] of [["Upload", "elfstatus"], ["CRC", "elfchecksum"], ["Status", "seqstatus"]]) {
                    const shownLabel = await awg(page, field).evaluate((e) => e.closest("tr").querySelector("th").textContent);
                    assert.equal(shownLabel.trim(), label, `the label of ${field}`);
                }

                const row = page.locator('.qo-awg tbody[id$="waveformsbody"] tr').first();
                await row.waitFor({ timeout: scaled(20000) });
                const cells = await row.locator("td").allTextContents();
                assert.equal(cells[2], "1", `waveform row ${cells}`);
                assert.equal(cells[3], "1024", `waveform row ${cells}`);

                // One run, which ends by itself: the core's enable goes up and comes down without a Stop. The
                // run lasts a fifth of a second, too short for a page, or a poll on a loaded machine, to be sure
                // to see it running: the simulator counts the runs it started and the ones that ended by
                // themselves.
                assert.equal(await control(servers.controlPort, `awgruns ${device} 0`), "ok 0 0");
                await awg(page, "single").click();
                await untilControl(servers, `awgruns ${device} 0`, "ok 1 1");
                await untilControl(servers, `value /${device}/awgs/0/enable`, "ok 0");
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
                for (let tries = 0; tries < 100 && !existsSync(swap); ++tries) {
                    await page.waitForTimeout(100);
                }
                assert.equal(readFileSync(swap, "utf8"), edited);
                assert.equal(readFileSync(path.join(awgFolder, "src", "demo.seqc"), "utf8"), "var a = 1;\nvar b = ;\n");

                // After a reload the file is listed, marked as edited, and opens with the unsaved edits.
                await openAwgTab(page, servers);
                await page.waitForFunction(() => [...(document.querySelector(".qo-awg select[id$=sourcefilelist]")?.options ?? [])]
                    .some((option) => option.value === "demo.seqc" && option.textContent === "demo.seqc *"),
                                           null, { timeout: scaled(20000) });
                await chooseSource(page, "demo.seqc");
                await page.waitForFunction((want) => document.querySelector(".qo-awg textarea")?.value === want, edited,
                                           { timeout: scaled(20000) });

                // Names outside the source folder are refused in the message dialog, with the reason.
                for (const name of ["../escape.seqc", "/tmp/escape.seqc"]) {
                    await saveAs(page, name);
                    await waitForText(page, "#msgdialogtext", /is not a file name of the source folder/);
                    await page.click("#msgdialogconfirm");
                    await page.waitForFunction(() => document.getElementById("msgdialog").hidden);
                }
                assert.ok(!existsSync(path.join(awgFolder, "escape.seqc")));
                // A client that names one to the tab's module directly is told why in the compiler's field.
                await page.evaluate((tab) => {
                    const path = `/module/${tab}0/awgModule/compiler/`;
                    window.qo.send({ action: "set", path: `${path}sourcefile`, id: tab, format: "string", data: "../src/demo.seqc" });
                    window.qo.send({ action: "set", path: `${path}start`, id: tab, format: "int", data: "1" });
                }, await page.locator(".qo-awg").first().getAttribute("id"));
                await waitForStatus(page, /The name '\.\.\/src\/demo\.seqc' does not lie inside the AWG module's folders/);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        // One command of 40 kB is more than a poll took over AJAX (64 KiB less the rest of the batch once
        // escaped): the program was dropped with a 413 and "big" was saved empty.
        name: "a 40 kB program is saved byte for byte over AJAX and over a WebSocket",
        timeoutMs: 240000,
        async run({ page, artifactDir }) {
            const lines = [];
            for (let i = 0; lines.join("\n").length < 40000; ++i) {
                lines.push(`var v${i} = ${i}; // & < > ; , % + = " ' padding to make a large program`);
            }
            const big = lines.join("\n") + "\n" + program;
            for (const [transport, args] of [["AJAX", ["--websocket", "0"]], ["WebSocket", []]]) {
                const servers = await startServers(artifactDir, ["--discovery", "0", ...args]);
                try {
                    await openAwgTab(page, servers);
                    await awg(page, "new").click();
                    await waitForSelection(page, ".hidden.untitled1");
                    await typeProgram(page, big);
                    await saveAs(page, "big.seqc");
                    await waitForSelection(page, "big.seqc");
                    const saved = path.join(servers.folder, "data", "awg", "src", "big.seqc");
                    assert.equal(readFileSync(saved, "utf8"), big, `${transport}: the saved file differs`);
                    const status = await page.locator("#qoStatus").textContent();
                    // A port such as 41331 is no status 413.
                    assert.doesNotMatch(status, /(^|\D)413(\D|$)|<html/, `${transport}: ${status}`);
                } finally {
                    await servers.stop();
                }
            }
        },
    },
];
