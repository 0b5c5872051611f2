// The pages the server writes from files, as a user reaches them: the session dialog's help icon opens
// the dialog's help, and the Config tab opens the session's own API command log, which lists the value
// the user just set.
import assert from "node:assert/strict";
import path from "node:path";

import { ServerPair, showTab } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

// The page a click opens in a new window, once loaded.
async function opened(page, selector) {
    const [popup] = await Promise.all([page.waitForEvent("popup"), page.locator(selector).first().click()]);
    await popup.waitForLoadState();
    return popup;
}

async function showHelpAndLog(page, servers, artifactDir) {
    await page.goto(servers.url("/"));
    await page.waitForFunction(() => document.getElementById("qoDataServer")?.getAttribute("data-value") === "reached");
    await page.screenshot({ path: path.join(artifactDir, "session-dialog-help.png") });
    const help = await opened(page, "#seshDialogHelp");
    assert.equal(await help.title(), "Velmar Web Server Help");
    assert.deepEqual(await help.locator("h2").allTextContents(), ["Device and Settings"]);
    await help.close();

    await openDevicePage(page, servers);
    await showTab(page, "Oscillators");
    const frequency = `/${device}/oscs/0/freq`;
    const field = page.locator(`input[data-qopath="${frequency}"]:visible`).first();
    await field.fill("123456");
    await field.press("Enter");
    await page.waitForFunction((p) => [...document.querySelectorAll(`input[data-qopath="${p}"]`)]
        .some((input) => Number(input.getAttribute("data-qolast")) === 123456), frequency);
    await showTab(page, "Config");
    const log = await opened(page, '.qo-config button[data-qolink="log"]:visible');
    assert.equal(await log.title(), "Velmar API Commands Log");
    const lines = await log.locator("#codeCont .line-code").allTextContents();
    assert.ok(lines.some((line) => line.includes(frequency) && line.includes("123456")), lines.join("\n"));
    await log.close();
}

export const tests = [
    {
        name: "the session dialog's help icon opens its help, and the Config tab shows the session's command log",
        // Its own servers: the frequency it sets is no other test's business.
        timeoutMs: 120000,
        async run({ page, artifactDir }) {
            const servers = await new ServerPair().start();
            try {
                await showHelpAndLog(page, servers, artifactDir);
            } finally {
                await servers.stop();
            }
        },
    },
];
