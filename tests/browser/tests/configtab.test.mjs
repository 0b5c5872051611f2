// The Config tab as a user meets it: settings saved under a name show up in every open page's list and
// load back in a fresh session; uploads are stored under a free name, and a failed one says so; the KX2's
// power alert follows the simulator's supply rail.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync, chmodSync, rmSync } from "node:fs";
import path from "node:path";

import { ServerPair, chooseFile, scaled, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { choose } from "./devicestate.test.mjs";
import { simulatorNear } from "./instrumenttabs.test.mjs";
import { control, readControlPort } from "./sessiondialog.test.mjs";

const frequency = `/${device}/oscs/0/freq`;
const fileList = '.qo-config select[data-qopath="/local/settingsfilelist"]';
const fileName = '.qo-config input[data-qopath="/local/settingsfile"]';

// Keeps every label the button shows from now on (a load of the layout puts a new button in its place).
function recordLabels(page, selector) {
    return page.evaluate((s) => {
        const label = () => document.querySelector(s)?.textContent;
        window.qoLabels = [label()];
        new MutationObserver(() => {
            if (label() !== undefined && window.qoLabels.at(-1) !== label()) {
                window.qoLabels.push(label());
            }
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
    }, selector);
}

// Waits until the button's label came back to its rest, and gives the labels it showed meanwhile.
async function labelsUntil(page, rest) {
    const labels = () => page.evaluate(() => window.qoLabels);
    await page.waitForFunction((r) => window.qoLabels.length > 1 && window.qoLabels.at(-1) === r, rest,
                               { timeout: scaled(20000) })
        .catch(async () => assert.fail(`the button showed ${(await labels()).join(", ")}`));
    return labels();
}
const settingsBody = '<?xml version="1.0" encoding="utf-8"?>\n<settings><head><comment>from the computer</comment></head><uiSettings/></settings>\n';

async function startServers(artifactDir, webServerArgs = ["--discovery", "0"]) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `config-control-port-${process.pid}`);
    await servers.start({ simulatorArgs: ["--control-port", "0", "--control-port-file", controlFile], webServerArgs });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}


// Typed into the shown field as a user would; done once the page shows what the server took. A tab that
// was just shown may write its fields again while the typing goes on: the user types once more then.
async function enter(page, selector, value) {
    const field = page.locator(`${selector}:visible`).first();
    for (let attempt = 1; ; ++attempt) {
        await field.fill(String(value));
        await field.press("Enter");
        try {
            await page.waitForFunction(([s, v]) => [...document.querySelectorAll(s)]
                .some((input) => input.getAttribute("data-qolast") === v), [selector, String(value)],
                                       { timeout: scaled(10000) });
            return;
        } catch (error) {
            if (attempt === 3) {
                throw error;
            }
        }
    }
}

function listed(page, name, timeout) {
    return page.waitForFunction(([s, n]) => [...(document.querySelector(s)?.options ?? [])].some((o) => o.value === n),
                                [fileList, name], { timeout });
}

function frequencyShown(page, value) {
    return page.waitForFunction(([p, v]) => [...document.querySelectorAll(`input[data-qopath="${p}"]`)]
        .some((input) => Number(input.getAttribute("data-qolast")) === v), [frequency, value]);
}

// The file as a user picks it in the tab's upload field.
async function upload(page, name, text) {
    const answer = await chooseFile(page, ".qo-config input[type=file]", name, text, "text/xml");
    await page.waitForFunction(() => !document.getElementById("msgdialog").hidden);
    const dialog = { status: answer.status(), title: await page.locator("#msgdialogtitle").textContent(),
                     text: await page.locator("#msgdialogtext").textContent() };
    await page.click("#msgdialogconfirm");
    await page.waitForFunction(() => document.getElementById("msgdialog").hidden);
    return dialog;
}

// A user deletes a file of the settings folder in the Files tab's file manager, and confirms.
async function deleteInFileManager(page, name) {
    await showTab(page, "Files");
    await page.locator("[data-qoclass=filetree] .qo-tree-label", { hasText: "Settings" }).first().click();
    const row = page.locator("tbody[id$=folderviewbody] tr:visible").filter({ hasText: name });
    await row.locator("td", { hasText: name }).click();
    page.once("dialog", (dialog) => dialog.accept());
    await page.locator("button[data-rfm=delete_nodes]").click();
    await page.waitForFunction((n) => ![...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
        .some((tr) => tr.textContent.includes(n)), name);
    await showTab(page, "Config");
}

// Root is not stopped by permissions; the immutable flag stops it too.
export function makeReadOnly(folder) {
    if (process.getuid() === 0) {
        execFileSync("chattr", ["+i", folder]);
    } else {
        chmodSync(folder, 0o555);
    }
    try {
        writeFileSync(path.join(folder, "probe"), "");
    } catch {
        return;
    }
    rmSync(path.join(folder, "probe"));
    throw new Error(`${folder} could not be made read-only`);
}

export function makeWritable(folder) {
    if (process.getuid() === 0) {
        execFileSync("chattr", ["-i", folder]);
    } else {
        chmodSync(folder, 0o755);
    }
}

const preference = (p) => `.qo-config select[data-qopath="${p}"]`;

// What the page sends to the session, in the order sent: when each message or request left (as the test
// sees it) and the commands it carried; a data poll carries none. `answered` counts the answers that came.
async function watchPolls(page, transport) {
    const sent = [];
    sent.answered = 0;
    const note = (commands) => sent.push({ at: performance.now(), commands });
    if (transport === "WebSocket") {
        await page.routeWebSocket(/\/ws$/, (socket) => {
            const server = socket.connectToServer();
            socket.onMessage((message) => {
                note(message.slice(message.indexOf("\ndata:") + "\ndata:".length));
                server.send(message);
            });
            server.onMessage((message) => {
                // A picture follows its answer as a binary message of its own.
                sent.answered += typeof message === "string" ? 1 : 0;
                socket.send(message);
            });
        });
    } else {
        page.on("request", (request) => {
            if (request.url().endsWith("/pollAJAX")) {
                note(request.postData() ?? "");
            }
        });
        page.on("requestfinished", (request) => {
            sent.answered += request.url().endsWith("/pollAJAX") ? 1 : 0;
        });
    }
    return sent;
}

const dataPolls = (sent, from, to = Infinity) => sent.filter((m) => m.commands === "" && m.at >= from && m.at <= to);

// The most data polls a window may hold at a rate: one at its start and one a frame after each other, and
// one more for the time each took to reach the test.
const mostPolls = (windowMs, rate) => Math.floor(windowMs * rate / 1000) + 2;

const frameRate = '.qo-config input[data-qopath="/local/targetframerate"]';
const readout = (p) => page => page.locator(`.qo-config [data-qopath="${p}"]`).getAttribute("data-qolast").then(Number);
const averageRate = readout("/local/avgframerate");
const minimumRate = readout("/local/minframerate");

// What the page shows of the preferences: its background, the Sweeper plot's grid lines, the delimiter
// choice and the footer's last API log line.
function preferencesShown(page) {
    return page.evaluate(() => {
        const plot = [...document.querySelectorAll("svg.qo-plot")].find((svg) => svg.getClientRects().length > 0);
        const grid = plot ? [...plot.querySelectorAll("path.mgrid")] : [];
        return {
            background: getComputedStyle(document.body).backgroundColor,
            grid: grid.length === 0 ? "none" : getComputedStyle(grid[0]).strokeDasharray,
            delimiter: document.querySelector('.qo-config select[data-qopath="/local/csvdelimitersel"]')?.value,
            log: document.getElementById("footermessage")?.textContent ?? "",
        };
    });
}

export const tests = [
    {
        name: "theme, grid, CSV delimiter and log style chosen on the Config tab take effect at once and come back after a reload",
        timeoutMs: 240000,
        async run({ page, artifactDir }) {
            const servers = await new ServerPair().start();
            try {
                await openDevicePage(page, servers);
                await showTab(page, "Config");
                const light = (await preferencesShown(page)).background;
                await choose(page, preference("/local/theme"), "1");
                await page.waitForFunction((before) => getComputedStyle(document.body).backgroundColor !== before, light);
                await choose(page, preference("/local/gridtype"), "1");
                await page.waitForFunction(() => [...document.querySelectorAll("svg.qo-plot path.mgrid.solid")]
                    .some((p) => p.getClientRects().length > 0 && getComputedStyle(p).strokeDasharray === "none"));
                await choose(page, preference("/local/gridtype"), "2");
                await page.waitForFunction(() => ![...document.querySelectorAll("svg.qo-plot path.mgrid")]
                    .some((p) => p.getClientRects().length > 0));
                await choose(page, preference("/local/csvdelimitersel"), "2");
                await choose(page, preference("/local/logformat"), "2");
                // The next logged command reads as Python.
                await showTab(page, "Oscillators");
                await enter(page, `input[data-qopath="${frequency}"]`, 123456);
                await page.waitForFunction(() => /^daq\.set\w*\('\/dev1001\/oscs\/0\/freq', /.test(
                    document.getElementById("footermessage")?.textContent ?? ""));
                await showTab(page, "Config");
                const chosen = await preferencesShown(page);
                await page.screenshot({ path: path.join(artifactDir, "config-preferences-dark.png") });
                assert.notEqual(chosen.background, light);
                assert.equal(chosen.grid, "none");

                // The next session of the page (a reload) finds them in the preferences file.
                await openDevicePage(page, servers);
                await showTab(page, "Config");
                for (const [p, value] of [["/local/theme", "1"], ["/local/gridtype", "2"], ["/local/csvdelimitersel", "2"],
                                          ["/local/logformat", "2"]]) {
                    await page.waitForFunction(([s, v]) => document.querySelector(s)?.getAttribute("data-qolast") === v,
                                               [preference(p), value]);
                }
                const kept = await preferencesShown(page);
                assert.equal(kept.background, chosen.background);
                assert.equal(kept.grid, "none");
                assert.equal(kept.delimiter, "2");
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "settings saved as a name show in this and another page's list and load back in a fresh session",
        // Three sessions load the factory layout one after another: on two loaded cores each took some 30 s.
        timeoutMs: 300000,
        async run({ environment, page, artifactDir }) {
            const servers = await startServers(artifactDir);
            const other = await page.context().newPage();
            try {
                await openDevicePage(page, servers);
                await openDevicePage(other, servers);
                await showTab(other, "Config");
                await showTab(page, "Oscillators");
                await enter(page, `input[data-qopath="${frequency}"]`, 234567);
                await showTab(page, "Config");
                await enter(page, fileName, "run 1");
                // While the instrument is slow to answer the save, its button says it is saving.
                const save = '.qo-config button[data-qopath="/local/settingssave"]';
                await recordLabels(page, save);
                assert.equal(await control(servers.controlPort, "holdall 1500"), "ok");
                await page.click(save);
                await page.waitForFunction(() => document.querySelector('.qo-config [data-qopath="/local/loadedsettingsfname"]')
                    ?.textContent === "run 1", undefined, { timeout: scaled(10000) });
                assert.deepEqual(await labelsUntil(page, "Save"), ["Save", "Saving", "Save"]);
                // The other page learns of the new file from the folder's watcher.
                await listed(other, "run 1", scaled(10000));
                await listed(page, "run 1", scaled(10000));
                await page.screenshot({ path: path.join(artifactDir, "config-saved.png") });
                assert.ok(existsSync(path.join(servers.folder, "setting", "run 1.xml")));

                // A fresh session with the instrument changed meanwhile: the load brings the saved value back.
                assert.equal(await control(servers.controlPort, `node ${frequency} 100000`), "ok");
                const fresh = await environment.newPage();
                try {
                    await openDevicePage(fresh, servers);
                    await showTab(fresh, "Oscillators");
                    await frequencyShown(fresh, 100000);
                    await showTab(fresh, "Config");
                    await listed(fresh, "run 1", scaled(5000));
                    await fresh.selectOption(fileList, "run 1");
                    await fresh.waitForFunction((s) => document.querySelector(s)?.getAttribute("data-qolast") === "run 1",
                                                fileName);
                    const load = '.qo-config button[data-qopath="/local/settingsload"]';
                    await recordLabels(fresh, load);
                    assert.equal(await control(servers.controlPort, "holdall 1500"), "ok");
                    await fresh.click(load);
                    assert.deepEqual(await labelsUntil(fresh, "Load"), ["Load", "Loading", "Load"]);
                    await showTab(fresh, "Oscillators");
                    await frequencyShown(fresh, 234567);
                } finally {
                    await fresh.close();
                }
            } finally {
                await other.close();
                await servers.stop();
            }
        },
    },
    {
        name: "a settings save as ../escape is refused with the reason and writes nothing",
        // Opening the device page alone takes most of the default limit on a busy machine.
        timeoutMs: 90000,
        async run({ environment, page, artifactDir }) {
            const servers = environment.servers;
            const reason = 'The settings file name "../escape" may not hold "/" or "\\": it names one file in its folder.';
            const dialogSays = async () => {
                await page.waitForFunction(() => !document.getElementById("msgdialog").hidden);
                const shown = [await page.locator("#msgdialogtitle").textContent(),
                               await page.locator("#msgdialogtext").textContent()];
                await page.click("#msgdialogconfirm");
                await page.waitForFunction(() => document.getElementById("msgdialog").hidden);
                return shown;
            };
            await openDevicePage(page, servers);
            await showTab(page, "Config");
            // The user types the name and clicks Save: the name goes with the click.
            const field = page.locator(`${fileName}:visible`).first();
            await field.fill("../escape");
            await page.click('.qo-config button[data-qopath="/local/settingssave"]');
            await page.waitForFunction(() => !document.getElementById("msgdialog").hidden);
            await page.screenshot({ path: path.join(artifactDir, "config-save-refused.png") });
            assert.deepEqual(await dialogSays(), ["Error", reason]);
            assert.ok(!existsSync(path.join(servers.folder, "setting", "escape.xml")));
            assert.ok(!existsSync(path.join(servers.folder, "escape.xml")));
            assert.ok(!(await page.locator(fileList).first().evaluate((select) =>
                [...select.options].some((option) => option.value.includes("escape")))));
        },
    },
    {
        name: "an upload is stored under a free name, a delete in the file manager leaves the list, and an upload into a read-only folder says it failed",
        timeoutMs: 120000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            const setting = path.join(servers.folder, "setting");
            try {
                writeFileSync(path.join(setting, "lab.xml"), settingsBody);
                await openDevicePage(page, servers);
                await showTab(page, "Config");
                await listed(page, "lab", scaled(5000));

                const stored = await upload(page, "lab.xml", settingsBody);
                assert.equal(stored.status, 202);
                assert.equal(stored.title, "Velmar Settings File Upload");
                assert.match(stored.text, /User settings file 'lab.xml' already exists. Saving as 'lab_1.xml'/);
                assert.ok(existsSync(path.join(setting, "lab_1.xml")));
                await listed(page, "lab_1", scaled(5000));

                await deleteInFileManager(page, "lab_1.xml");
                await page.waitForFunction((s) => ![...document.querySelector(s).options].some((o) => o.value === "lab_1"),
                                           fileList);

                makeReadOnly(setting);
                try {
                    const refused = await upload(page, "locked.xml", settingsBody);
                    assert.equal(refused.status, 500);
                    assert.equal(refused.title, "Velmar Settings File Upload Failed");
                    assert.match(refused.text, /Could not save the settings file locked.xml./);
                    await page.screenshot({ path: path.join(artifactDir, "config-upload-failed.png") });
                } finally {
                    makeWritable(setting);
                }
                assert.ok(!existsSync(path.join(setting, "locked.xml")));
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "the Config tab's Disconnect drops the data server and its Connect makes the connection again",
        timeoutMs: 120000,
        async run({ environment, page, artifactDir }) {
            const shown = () => page.evaluate(() => ({
                server: document.getElementById("qoDataServer").dataset.value,
                host: document.querySelector('.qo-data-server [data-qopath="/local/dataserver/current/host"]').textContent,
                port: document.querySelector('.qo-data-server [data-qopath="/local/dataserver/current/port"]').textContent,
                button: document.querySelector('.qo-data-server button').textContent,
            }));
            const until = (expected) => page.waitForFunction(([e]) => {
                const host = document.querySelector('.qo-data-server [data-qopath="/local/dataserver/current/host"]');
                return document.getElementById("qoDataServer").dataset.value === e.server &&
                    (host.textContent !== "") === e.connected &&
                    document.querySelector('.qo-data-server button').textContent === e.button;
            }, [expected], { timeout: scaled(20000) });
            await openDevicePage(page, environment);
            await showTab(page, "Config");
            await until({ server: "reached", connected: true, button: "Disconnect" });
            const before = await shown();
            assert.equal(before.port, String(environment.simulatorPort));

            await page.locator(".qo-data-server button").click();
            await until({ server: "not connected", connected: false, button: "Connect" });
            assert.equal((await shown()).port, "");
            await page.screenshot({ path: path.join(artifactDir, "config-disconnected.png") });

            await page.locator(".qo-data-server button").click();
            await until({ server: "reached", connected: true, button: "Disconnect" });
            assert.deepEqual(await shown(), before);
        },
    },
    ...[["WebSocket", []], ["AJAX", ["--websocket", "0"]]].map(([transport, args]) => ({
        name: `over ${transport} the page polls for data no faster than the target frame rate, its frame rates read ` +
              "no more, and a typed value reaches the instrument without waiting for a frame",
        timeoutMs: 240000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir, ["--discovery", "0", ...args]);
            try {
                const sent = await watchPolls(page, transport);
                // Runs as time does until the test stops it.
                await page.clock.install();
                await openDevicePage(page, servers);
                await showTab(page, "Config");

                // Two windows of the session's frame rates pass at 5 Hz: the readouts show the second.
                await enter(page, frameRate, 5);
                const slow = performance.now();
                await page.waitForTimeout(11000);
                const slowMs = performance.now() - slow;
                const slowPolls = dataPolls(sent, slow).length;
                assert.ok(slowPolls <= mostPolls(slowMs, 5), `${slowPolls} data polls in ${slowMs} ms at 5 Hz`);
                assert.ok(await averageRate(page) <= 5 + 1, `average frame rate ${await averageRate(page)} at 5 Hz`);
                assert.ok(await minimumRate(page) <= 5, `minimum frame rate ${await minimumRate(page)} at 5 Hz`);

                // A faster rate takes effect at once: the page polls sooner than 5 Hz allowed.
                await enter(page, frameRate, 20);
                const fast = performance.now();
                await page.waitForTimeout(3000);
                const fastMs = performance.now() - fast;
                const fastPolls = dataPolls(sent, fast);
                assert.ok(fastPolls.length <= mostPolls(fastMs, 20), `${fastPolls.length} data polls in ${fastMs} ms at 20 Hz`);
                const gaps = fastPolls.slice(1).map((m, i) => m.at - fastPolls[i].at);
                assert.ok(Math.min(...gaps) < 150, `the shortest gap at 20 Hz was ${Math.min(...gaps)} ms`);

                // A rate the page may not take is set to the nearest one it may, and the field says why.
                await page.locator(frameRate).fill("1000");
                await page.locator(frameRate).press("Enter");
                await page.waitForFunction((s) => document.querySelector(s).getAttribute("data-qolast") === "60", frameRate);
                assert.match(await page.locator(`${frameRate} + .qo-refusal`).textContent(),
                             /^The target frame rate 1000\u2009Hz lies outside 0\.5\u2009Hz to 60\u2009Hz: set to 60\u2009Hz\.$/);

                // With the page's clock stopped no data poll leaves, and a value typed meanwhile reaches the
                // instrument: it waits for no frame. A poll already due when the clock stopped leaves with the
                // next answer, so the count starts once the page's next poll waits for a frame that does not
                // come.
                await showTab(page, "Oscillators");
                // On the page's own clock: on a starved run it had run ahead of the test's, and may pass the
                // moment chosen before the pause reaches it: then a later one is chosen.
                for (;;) {
                    try {
                        await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 100);
                        break;
                    } catch (error) {
                        if (!/Cannot fast-forward to the past/.test(error.message)) {
                            throw error;
                        }
                    }
                }
                const waitsForItsFrame = () => page.evaluate(() => {
                    const state = window.qoPollState();
                    return state.pollDue && !(state.unanswered ?? []).includes("poll") && !state.requestOut;
                });
                while (sent.answered < sent.length || !(await waitsForItsFrame())) {
                    await new Promise((resolve) => setTimeout(resolve, 20));
                }
                const stopped = dataPolls(sent, 0).length;
                const field = page.locator(`input[data-qopath="${frequency}"]:visible`).first();
                await field.fill("123457");
                await field.press("Enter");
                await simulatorNear(servers, "oscs/0/freq", 123457, 1e-6);
                assert.equal(dataPolls(sent, 0).length, stopped, "a data poll left while the page's clock stood still");
                await page.clock.resume();
            } finally {
                await servers.stop();
            }
        },
    })),
    {
        name: "the KX2 power alert lights while the simulator's 5 V rail is below 4.8 V",
        timeoutMs: 120000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            const alert = '.qo-config [data-qopath="/local/system/poweralert"]';
            const lit = (value) => page.waitForFunction(([s, v]) => document.querySelector(s)?.getAttribute("data-qolast") === v,
                                                        [alert, value]);
            try {
                await openDevicePage(page, servers);
                await showTab(page, "Config");
                await lit("0");
                assert.equal(await control(servers.controlPort, `node /${device}/stats/physical/5v0 4.79`), "ok");
                await lit("1");
                assert.equal(await control(servers.controlPort, `node /${device}/stats/physical/5v0 4.8`), "ok");
                await lit("0");
            } finally {
                await servers.stop();
            }
        },
    },
];
