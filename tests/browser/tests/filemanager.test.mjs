// The file manager on the "Files" tab: the user opens a folder of the data folder in the tree, sees its
// files in the folder view, previews one and downloads another.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { openDevicePage } from "./devicepage.test.mjs";

async function openFilesTab(page) {
    await page.evaluate(() => {
        const row = document.querySelector("ul.tab").id.slice(0, -"tw".length);
        window.qo.send(`?action=command&id=${row}&format=tabadd&data=tab-files.html,0`);
    });
    await page.waitForFunction(() => [...document.querySelectorAll("[data-qoclass=filetree] .qo-tree-label")]
        .some((label) => label.textContent === "Data"));
}

function folderLabel(page, text) {
    return page.locator("[data-qoclass=filetree] .qo-tree-label", { hasText: text }).first();
}

// A user clicks a row on its name: between the cells of a row the table itself takes the click.
function nameCell(rows, name) {
    return rows.filter({ hasText: name }).locator("td", { hasText: name });
}

export const tests = [
    {
        name: "a user opens a folder, previews a file and downloads another",
        async run({ environment, page, artifactDir }) {
            const data = path.join(environment.servers.folder, "data");
            mkdirSync(path.join(data, "run1"));
            writeFileSync(path.join(data, "run1", "note.txt"), "first line\nsecond & <last>\n");
            const csv = "time,x\n" + Array.from({ length: 2000 }, (_, i) => `${i},${i * 0.5}`).join("\n");
            writeFileSync(path.join(data, "run1", "trace.csv"), csv);
            await openDevicePage(page, environment);
            await openFilesTab(page);

            await folderLabel(page, "run1").click();
            const rows = page.locator("tbody[id$=folderviewbody] tr:visible");
            // The data folder itself may also hold two entries (the session's log folder and run1).
            await page.waitForFunction(() => [...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
                .some((tr) => tr.textContent.includes("note.txt")));
            const names = await rows.evaluateAll((trs) => trs.map((tr) => tr.children[1].textContent).sort());
            assert.deepEqual(names, ["note.txt", "trace.csv"]);

            await nameCell(rows, "note.txt").click();
            const preview = page.locator("[data-qoclass=filepreview]");
            await page.waitForFunction(() => document.querySelector("[data-qoclass=filepreview]")
                .textContent.startsWith("first line"));
            assert.equal(await preview.textContent(), "first line\nsecond & <last>\n");
            await page.screenshot({ path: path.join(artifactDir, "file-manager.png"), fullPage: true });

            await nameCell(rows, "trace.csv").click();
            await page.waitForFunction(() => document.querySelector("[data-qoclass=filepreview]")
                .textContent.startsWith("time,x"));
            const [download] = await Promise.all([
                page.waitForEvent("download"),
                page.locator("button[data-rfm=download]").click(),
            ]);
            assert.equal(download.suggestedFilename(), "trace.csv");
            const saved = path.join(artifactDir, "downloaded-trace.csv");
            await download.saveAs(saved);
            assert.equal(readFileSync(saved, "utf8"), csv);
        },
    },
];
