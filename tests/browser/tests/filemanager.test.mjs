// The file manager on the "Files" tab: the user opens a folder of the data folder in the tree, sees its
// files in the folder view, previews one and downloads another.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { openDevicePage } from "./devicepage.test.mjs";

// The factory layout offers the Files tab.
async function openFilesTab(page) {
    await page.locator("li.tabselect label", { hasText: "Files" }).click();
    await page.waitForFunction(() => [...document.querySelectorAll("[data-qoclass=filetree] .qo-tree-label")]
        .some((label) => label.textContent === "Data"));
}

function folderLabel(page, text) {
    return page.locator("[data-qoclass=filetree] .qo-tree-label", { hasText: text }).first();
}

// The folder opened in the folder view, once it lists the file; its shown rows.
async function openFolder(page, folder, file) {
    await folderLabel(page, folder).click();
    await page.waitForFunction((name) => [...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
        .some((tr) => tr.textContent.includes(name)), file);
    return page.locator("tbody[id$=folderviewbody] tr:visible");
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

            // The data folder itself may also hold two entries (the session's log folder and run1).
            const rows = await openFolder(page, "run1", "note.txt");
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
    {
        name: "a delete asks first and deletes only what the user confirms",
        async run({ environment, page }) {
            const folder = path.join(environment.servers.folder, "data", "deletes");
            mkdirSync(folder, { recursive: true });
            const file = path.join(folder, "keep-or-drop.txt");
            writeFileSync(file, "data\n");
            await openDevicePage(page, environment);
            await openFilesTab(page);
            const rows = await openFolder(page, "deletes", "keep-or-drop.txt");
            await nameCell(rows, "keep-or-drop.txt").click();
            await page.waitForFunction(() => document.querySelector("[data-qoclass=filepreview]")
                .textContent.startsWith("data"));

            const asked = [];
            const answer = (accept) => page.once("dialog", (dialog) => {
                asked.push(dialog.message());
                return accept ? dialog.accept() : dialog.dismiss();
            });
            answer(false);
            await page.locator("button[data-rfm=delete_nodes]").click();
            // A refused delete sends nothing: a later poll still finds the file where it was.
            await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
            assert.equal(asked.length, 1);
            assert.ok(existsSync(file), "the file stays when the user says no");

            answer(true);
            await page.locator("button[data-rfm=delete_nodes]").click();
            await page.waitForFunction(() => ![...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
                .some((tr) => tr.textContent.includes("keep-or-drop.txt")));
            assert.equal(asked.length, 2);
            assert.ok(!existsSync(file), "the file goes once the user says yes");
        },
    },
];
