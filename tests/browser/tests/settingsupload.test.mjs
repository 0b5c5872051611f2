// The session dialog's upload: a settings file chosen in its file input is stored by the server and
// appears in the dialog's settings table.
import assert from "node:assert/strict";
import { chooseFile } from "../harness.mjs";

export const tests = [
    {
        name: "a settings file uploaded from the dialog appears in its settings table",
        async run({ environment, page }) {
            await page.goto(environment.url("/"));
            await page.waitForFunction(() => document.getElementById("qoDataServer")?.getAttribute("data-value") === "reached");
            const name = `uploaded_${Date.now()}`;
            const content = `<?xml version="1.0" encoding="utf-8"?>\n<settings><uiSettings/></settings>\n`;
            const answer = await chooseFile(page, "#seshDialogUpload", `${name}.xml`, content, "text/xml");
            assert.ok(answer.ok(), `upload answered ${answer.status()}`);
            await page.waitForFunction((stem) => document.getElementById("dialogSettingsBody")?.textContent.includes(stem), name);
        },
    },
];
