// The session dialog of a live session: the devices of the data server, a pick, the start, and a device
// that the data server loses afterwards. The web server runs with discovery off: discovery asks on every
// adapter that is up, which only a network namespace keeps on this machine, so the dialog lists the
// data server's own devices ("/QO/DEVICES").
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { ServerPair, scaled } from "../harness.mjs";

const devices = ["KX2LI@dev1001", "JXRAWG@dev2002", "RQIA@dev3046"];
const deviceRows = "#dialogDevicesBody tr[data-action=devicerowsel]";
const deviceLost = "The Velmar Data Server lost its connection to the device.";

export async function readControlPort(file) {
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline) {
        try {
            const port = Number(readFileSync(file, "utf8").trim());
            if (port > 0) {
                return port;
            }
        } catch {
            // Not written yet.
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`the simulator wrote no control port into ${file}`);
}

// One line to the simulator's control channel, its one-line answer back.
export function control(port, line) {
    return new Promise((resolve, reject) => {
        let answer = "";
        const socket = net.connect(port, "127.0.0.1", () => socket.write(line + "\n"));
        socket.setEncoding("utf8");
        socket.on("data", (data) => {
            answer += data;
            if (answer.includes("\n")) {
                socket.destroy();
                resolve(answer.trim());
            }
        });
        socket.on("error", reject);
    });
}


async function startServers(artifactDir) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `sessiondialog-control-port-${process.pid}`);
    await servers.start({
        simulatorArgs: [...devices.flatMap((device) => ["--device", device]), "--control-port", "0", "--discovery-port", "0",
                        "--control-port-file", controlFile],
    });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

export const tests = [
    {
        name: "a picked device starts the session, and its loss reaches the page",
        // Its own servers start first, and the loss shows only at the dialog's next device check.
        timeoutMs: 90000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            // Every text the status line is given, kept per page load: one answer may bring the next news
            // right behind a message, so the line's text of a moment can miss it.
            await page.addInitScript(() => {
                window.statusTexts = [];
                new MutationObserver((records) => {
                    for (const record of records) {
                        const target = record.target.nodeType === Node.ELEMENT_NODE ? record.target
                                                                                      : record.target.parentElement;
                        if (target?.closest?.("#qoStatus")) {
                            const added = [...record.addedNodes].map((node) => node.textContent).join("");
                            window.statusTexts.push(record.type === "characterData" ? record.target.data : added);
                        }
                    }
                }).observe(document, { childList: true, subtree: true, characterData: true });
            });
            try {
                await page.goto(servers.url("/"));
                await page.waitForFunction((s) => document.querySelectorAll(s).length === 3, deviceRows);
                const rows = page.locator(deviceRows);
                const texts = await rows.allTextContents();
                for (const family of ["KX2", "JXR", "RQ"]) {
                    assert.ok(texts.some((text) => text.includes(family)), `${family} in ${texts}`);
                }
                await page.screenshot({ path: path.join(artifactDir, "session-dialog.png"), fullPage: true });

                const picked = rows.filter({ has: page.locator("td", { hasText: /^dev2002$/ }) });
                assert.equal(await picked.count(), 1);
                await picked.click();
                await page.waitForFunction(
                    (s) => [...document.querySelectorAll(s)].some(
                        (row) => row.textContent.includes("dev2002") && row.getAttribute("aria-selected") === "true"),
                    deviceRows);

                await page.click("#seshDialogStartDefault");
                // The footer names the device once the web server has connected it and read it; only then
                // is it dropped, not while the web server still reads the device. (The simulator's newest
                // client is one of the session's modules, so its received bytes tell nothing here.)
                await page.waitForFunction(
                    () => document.querySelector("#footer .footer-device")?.textContent === "dev2002");
                // The started session leaves the dialog's mode at 0, which hides the dialog.
                await page.waitForFunction(
                    () => getComputedStyle(document.querySelector(".qo-session-dialog")).display === "none");

                const lostSession = await page.evaluate(() => document.body.getAttribute("data-session-id"));
                assert.equal(await control(servers.controlPort, "dropdevice dev2002"), "ok");
                await page.waitForFunction((text) => document.body.textContent.includes(text), deviceLost,
                                           { timeout: scaled(20000) });
                // The loss stopped the session; the new session of the page the reload brings still tells why,
                // in the dialog's message, where the status line's next news cannot displace it.
                await page.waitForFunction(([id, text]) => document.body.getAttribute("data-session-id") !== id &&
                                               document.getElementById("seshDialogMessage")?.textContent
                                                   .includes(`[Previous Session Error] ${text}`),
                                           [lostSession, deviceLost], { timeout: scaled(20000) });
                // The new session's status line told it too.
                await page.waitForFunction((text) => window.statusTexts.some((shown) => shown.includes(text)),
                                           `[Previous Session Error] ${deviceLost}`, { timeout: scaled(5000) });
                await page.screenshot({ path: path.join(artifactDir, "session-lost.png") });
                // One reload for the messages the stopped session left unanswered: a reload for each built a
                // session per reload, and the page went on with the last of them.
                const sessionsBuilt = readFileSync(servers.webServer.outputFile, "utf8")
                    .split("\n").filter((line) => line.includes("Creating new session with id")).length;
                assert.equal(sessionsBuilt, 2);
                assert.equal(await page.evaluate(() => document.body.getAttribute("data-session-id")), "1");
            } catch (error) {
                // What the page shows while its servers still run: the runner's screenshot comes after they
                // stopped, when every page shows its web server as not reached.
                await page.screenshot({ path: path.join(artifactDir, "sessiondialog-failed-live.png") }).catch(() => {});
                const shown = await page.evaluate(() => ["qoBanner", "qoWebServer", "qoTransport", "qoStatus"]
                    .map((id) => `${id}: ${document.getElementById(id)?.textContent}`).join("; ")).catch(() => "");
                console.log(`--- the page at the failure: ${shown}\n${servers.serverOutput()}`);
                throw error;
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "the dialog's connection switch and favourite mark are drawn, and a click on each acts",
        timeoutMs: 90000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                const settingsFile = path.join(servers.folder, "setting", "demo.xml");
                writeFileSync(settingsFile, '<?xml version="1.0" encoding="utf-8"?>\n<settings><head><modified>1700000000</modified></head></settings>\n');
                await page.goto(servers.url("/"));
                await page.waitForFunction((s) => document.querySelectorAll(s).length === 3, deviceRows);
                const row = page.locator(deviceRows).filter({ has: page.locator("td", { hasText: /^dev3046$/ }) });
                const toggle = row.locator("a.icon-toggle");
                const star = page.locator("#dialogSettingsBody tr", { hasText: "demo" }).locator("a.icon-star");
                await star.waitFor({ state: "attached" });
                for (const mark of [toggle, star]) {
                    const box = await mark.boundingBox();
                    assert.ok(box && box.width >= 10 && box.height >= 10, `a mark a user can click: ${JSON.stringify(box)}`);
                }
                // The chosen device row is marked apart from the others.
                const backgrounds = await page.locator(deviceRows).evaluateAll((rows) => rows.map((r) =>
                    `${r.getAttribute("aria-selected")} ${getComputedStyle(r).backgroundColor}`));
                const chosen = backgrounds.filter((b) => b.startsWith("true")).map((b) => b.slice(5));
                const others = backgrounds.filter((b) => b.startsWith("false")).map((b) => b.slice(6));
                assert.equal(chosen.length, 1, backgrounds.join("; "));
                assert.ok(others.every((b) => b !== chosen[0]), backgrounds.join("; "));

                const checked = (locator, value) => locator.evaluate((e, v) => e.getAttribute("data-qochecked") === v, value);
                for (const connected of ["false", "true"]) {
                    await toggle.click();
                    await page.waitForFunction(([s, v]) => [...document.querySelectorAll(s)]
                        .find((r) => r.textContent.includes("dev3046"))
                        ?.querySelector("a.icon-toggle")?.getAttribute("data-qochecked") === v,
                                               [deviceRows, connected], { timeout: scaled(15000) });
                }
                await star.click();
                await page.waitForFunction(() => document.querySelector("#dialogSettingsBody a.icon-star")
                    ?.getAttribute("data-qochecked") === "true", null, { timeout: scaled(15000) });
                assert.ok(readFileSync(settingsFile, "utf8").includes("<favorite>true</favorite>"));
                assert.ok(await checked(star, "true"));
                await page.screenshot({ path: path.join(artifactDir, "session-dialog-marks.png") });
            } finally {
                await servers.stop();
            }
        },
    },
];
