// The session dialog's upload: a settings file chosen in its file input is stored by the server and
// appears in the dialog's settings table.
import assert from "node:assert/strict";

export const tests = [
    {
        name: "a settings file uploaded from the dialog appears in its settings table",
        async run({ environment, page }) {
            await page.goto(environment.url("/"));
            await page.waitForFunction(() => document.getElementById("qoDataServer")?.getAttribute("data-value") === "reached");
            const name = `uploaded_${Date.now()}`;
            const content = `<?xml version="1.0" encoding="utf-8"?>\n<settings><uiSettings/></settings>\n`;
            // Chosen as a user would; Playwright's file helpers do not take XHTML's lower-case element names.
            const [answer] = await Promise.all([
                page.waitForResponse((response) => response.url().includes("/upload")),
                page.evaluate(([fileName, text]) => {
                    const input = document.getElementById("seshDialogUpload");
                    const chosen = new DataTransfer();
                    chosen.items.add(new File([text], fileName, { type: "text/xml" }));
                    input.files = chosen.files;
                    input.dispatchEvent(new Event("change", { bubbles: true }));
                }, [`${name}.xml`, content]),
            ]);
            assert.ok(answer.ok(), `upload answered ${answer.status()}`);
            await page.waitForFunction((stem) => document.getElementById("dialogSettingsBody")?.textContent.includes(stem), name);
        },
    },
];
