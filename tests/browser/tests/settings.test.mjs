// Settings as a user keeps them: a save and a load on the Device tab, and the session dialog's "Start with
// device and UI settings", which brings back the instrument the previous page ended with.
import assert from "node:assert/strict";
import path from "node:path";

import { ServerPair, scaled, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";
import { control, readControlPort } from "./sessiondialog.test.mjs";

const frequency = `/${device}/oscs/0/freq`;
const rate = `/${device}/demods/0/rate`;


// Typed into the shown field as a user would; done once the page shows what the simulator took.
async function enter(page, nodePath, tab, value) {
    await showTab(page, tab);
    const field = page.locator(`input[data-qopath="${nodePath}"]:visible`).first();
    await field.fill(String(value));
    await field.press("Enter");
    await reported(page, nodePath, value);
}

function reported(page, nodePath, value, timeout = undefined) {
    return page.waitForFunction(([p, v]) => [...document.querySelectorAll(`input[data-qopath="${p}"]`)]
        .some((input) => Number(input.getAttribute("data-qolast")) === v), [nodePath, value], { timeout });
}

// The page first shows the layout of the connect; the restored layout replaces it once the device
// settings are loaded, and with it the tab a user chose before. So the user looks again until it shows.
async function shownAfterRestore(page, tab, nodePath, value) {
    const deadline = Date.now() + scaled(60000);
    for (;;) {
        try {
            await showTab(page, tab);
            await reported(page, nodePath, value, scaled(3000));
            return;
        } catch (error) {
            if (Date.now() > deadline) {
                throw error;
            }
        }
    }
}

async function startServers(artifactDir) {
    const servers = new ServerPair();
    const controlFile = path.join(artifactDir, `settings-control-port-${process.pid}`);
    await servers.start({ simulatorArgs: ["--control-port", "0", "--control-port-file", controlFile] });
    servers.controlPort = await readControlPort(controlFile);
    return servers;
}

// The simulator as it starts: the oscillator on the resonance and the demodulator's default rate.
async function resetInstrument(servers) {
    assert.equal(await control(servers.controlPort, `node ${frequency} 100000`), "ok");
    assert.equal(await control(servers.controlPort, `node ${rate} 1674`), "ok");
}

export const tests = [
    {
        name: "Start with device and UI settings restores the oscillator frequency and rate a reload left",
        timeoutMs: 120000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openDevicePage(page, servers);
                await enter(page, frequency, "Oscillators", 123456);
                await enter(page, rate, "Demodulators", 2000);

                // The old page's session ends with the reload and saves what it ended with.
                await page.reload();
                const lastSession = "#dialogSettingsBody tr[data-action=seshrowsel]";
                await page.waitForFunction((s) => [...document.querySelectorAll(s)]
                    .some((row) => row.textContent.includes("last_session_default_ui")), lastSession,
                                           { timeout: scaled(20000) });
                // The old page closed its session as the user asked: no error of it to report.
                assert.doesNotMatch(await page.locator("#seshDialogMessage").textContent(), /Previous Session/);
                await resetInstrument(servers);
                await page.locator(lastSession, { hasText: "last_session_default_ui" }).click();
                await page.locator("#dialogDevicesBody tr[data-action=devicerowsel]", { hasText: device }).click();
                await page.click("#seshDialogStartDeviceAndUi");

                await page.waitForFunction(() => document.querySelectorAll("li.tabselect").length > 0,
                                           undefined, { timeout: scaled(15000) });
                await shownAfterRestore(page, "Oscillators", frequency, 123456);
                await shownAfterRestore(page, "Demodulators", rate, 2000);
                await page.screenshot({ path: path.join(artifactDir, "settings-restored.png") });
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "a save on the Device tab writes the instrument, and a load brings it back",
        timeoutMs: 120000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openDevicePage(page, servers);
                await enter(page, frequency, "Oscillators", 234567);
                await showTab(page, "Device");
                const name = page.locator('input[data-qopath="/local/settingsfile"]:visible');
                await name.fill("bench");
                await name.press("Enter");
                await page.waitForFunction(() => document.querySelector('input[data-qopath="/local/settingsfile"]')
                    .getAttribute("data-qolast") === "bench");
                await page.click('button[data-qopath="/local/settingssave"]');
                await page.waitForFunction(() => document.querySelector('[data-qopath="/local/loadedsettingsfname"]')
                    ?.textContent === "bench");

                await resetInstrument(servers);
                await reported(page, frequency, 100000);
                await page.waitForFunction(() => !document.querySelector('button[data-qopath="/local/settingsload"]')
                    .hasAttribute("readonly"));
                await page.click('button[data-qopath="/local/settingsload"]');
                await reported(page, frequency, 234567);
            } finally {
                await servers.stop();
            }
        },
    },
    {
        name: "a value that arrives while an empty field has the focus is chosen, so the typing replaces it",
        timeoutMs: 120000,
        async run({ page, artifactDir }) {
            const servers = await startServers(artifactDir);
            try {
                await openDevicePage(page, servers);
                await showTab(page, "Device");
                const selector = 'input[data-qopath="/local/settingsfile"]';
                const serverSets = (text) => page.evaluate((t) => window.qo.send({
                    action: "set", path: "/local/settingsfile", id: "mainframe", format: "string", data: t }), text);
                const reportedText = (text) => page.waitForFunction(([s, t]) =>
                    document.querySelector(s).getAttribute("data-qolast") === t, [selector, text]);
                await serverSets("");
                await reportedText("");
                await page.locator(`${selector}:visible`).click();
                // Another client names a file while this one is about to type.
                await serverSets("arrived");
                await reportedText("arrived");
                await page.keyboard.type("typed");
                await page.keyboard.press("Enter");
                await reportedText("typed");
            } finally {
                await servers.stop();
            }
        },
    },
];
