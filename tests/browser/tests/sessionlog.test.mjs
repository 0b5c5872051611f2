// The log a newcomer reads: a session on the default instrument of each family, with its factory layout
// opened, leaves no warning or error in the web server's log. What a session start expects (a settings file
// with fewer pages, a node the family lacks, an element without a value) is logged at debug.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

import { ServerPair, layoutLimitMs, scaled, showTab } from "../harness.mjs";
import { startSession } from "./figures.test.mjs";

const families = [
    { name: "KX2", instrumentType: "KX2LI", serial: "dev1201" },
    { name: "JXR", instrumentType: "JXRAWG", serial: "dev2201" },
    { name: "RQ", instrumentType: "RQIA", serial: "dev3201" },
];

// Every line of the web server's log files (its console shows the same lines).
function serverLines(servers) {
    const logs = path.join(servers.folder, "log");
    return readdirSync(logs, { recursive: true }).map((name) => path.join(logs, name))
        .filter((file) => /\.(log|txt)$/.test(file))
        .flatMap((file) => readFileSync(file, "utf8").split("\n"));
}

const isComplaint = (line) => /\[(warning|error|fatal)\]/.test(line);

export const tests = [{
    name: "a session on each family's default instrument logs no warning while its factory layout opens",
    timeoutMs: 600000,
    async run({ environment }) {
        const complaints = [];
        for (const family of families) {
            const servers = await new ServerPair().start({ simulatorArgs: ["--device", `${family.instrumentType}@${family.serial}`] });
            const page = await environment.newPage({ viewport: { width: 1280, height: 900 } });
            try {
                await startSession(page, servers.url("/"), family.serial);
                await page.locator("li.tabselect label", { hasText: /^\s*Trigger\s*$/ }).waitFor({ timeout: scaled(layoutLimitMs) });
                // Every tab of the layout shown once, as a user looks through them: each renders its content.
                for (const label of (await page.locator("li.tabselect label").allTextContents()).map((t) => t.trim())) {
                    await showTab(page, label);
                }
                await page.waitForTimeout(scaled(3000));
                const lines = serverLines(servers);
                assert.ok(lines.some((line) => line.includes("[debug]") || line.includes("[info]") || line.includes("[status]")),
                          `${family.name}: the log holds the session's lines`);
                complaints.push(...lines.filter(isComplaint).map((line) => `${family.name}: ${line}`));
            } finally {
                await page.close();
                await servers.stop();
            }
        }
        assert.deepEqual(complaints, [], `${complaints.length} complaints:\n${complaints.slice(0, 80).join("\n")}`);
    },
}];
