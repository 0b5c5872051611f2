// The file manager on the "Files" tab: the user opens a folder of the data folder in the tree, sees its
// files in the folder view, previews one and downloads another; an upload shows in every open page.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { chooseFile } from "../harness.mjs";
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

function listed(page, name) {
    return page.waitForFunction((n) => [...document.querySelectorAll("tbody[id$=folderviewbody] tr")]
        .some((tr) => tr.children[1]?.textContent === n), name);
}

// The file as a user picks it in the file manager's upload field; the answer's status.
async function upload(page, name, text) {
    return (await chooseFile(page, "input[type=file][data-qoaction=upload_nodes]", name, text)).status();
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
        // The page's commands wait for the server's answers: on a slow link the choice of files may still
        // be on its way when Download is clicked.
        name: "files chosen right before Download on a slow link are the files downloaded",
        async run({ environment, page, artifactDir }) {
            const folder = path.join(environment.servers.folder, "data", "pair");
            mkdirSync(folder, { recursive: true });
            writeFileSync(path.join(folder, "first.txt"), "one\n");
            writeFileSync(path.join(folder, "second.txt"), "two\n");
            writeFileSync(path.join(folder, "third.txt"), "not chosen\n");
            let delayMs = 0;
            await page.routeWebSocket(/\/ws$/, (socket) => {
                const server = socket.connectToServer();
                // Held in order, as a slow network holds them.
                let queue = Promise.resolve();
                socket.onMessage((message) => {
                    const wait = delayMs;
                    queue = queue.then(() => new Promise((resolve) => setTimeout(resolve, wait)))
                        .then(() => server.send(message));
                });
                server.onMessage((message) => socket.send(message));
            });
            await openDevicePage(page, environment);
            await openFilesTab(page);
            const rows = await openFolder(page, "pair", "second.txt");

            delayMs = 1500;
            await nameCell(rows, "first.txt").click();
            await nameCell(rows, "second.txt").click({ modifiers: ["Control"] });
            const [download] = await Promise.all([
                page.waitForEvent("download"),
                page.locator("button[data-rfm=download]").click(),
            ]);
            const saved = path.join(artifactDir, "downloaded-pair-" + download.suggestedFilename());
            await download.saveAs(saved);
            const archive = readFileSync(saved);
            assert.equal(archive.subarray(0, 2).toString("latin1"), "PK", `${download.suggestedFilename()} is no ZIP`);
            for (const name of ["first.txt", "second.txt"]) {
                assert.ok(archive.includes(Buffer.from(name)), `the archive holds ${name}`);
            }
            assert.ok(!archive.includes(Buffer.from("third.txt")), "the archive holds only the files chosen");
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
    {
        name: "a rename to a name with a comma keeps the whole name",
        async run({ environment, page, artifactDir }) {
            const folder = path.join(environment.servers.folder, "data", "renames");
            mkdirSync(folder, { recursive: true });
            writeFileSync(path.join(folder, "draft.txt"), "text\n");
            await openDevicePage(page, environment);
            await openFilesTab(page);
            const rows = await openFolder(page, "renames", "draft.txt");
            await nameCell(rows, "draft.txt").click();
            await page.waitForFunction(() => document.querySelector("[data-qoclass=filepreview]")
                .textContent.startsWith("text"));

            page.once("dialog", (dialog) => dialog.accept("a,b.txt"));
            await page.locator("button[data-rfm=rename_nodes]").click();
            await listed(page, "a,b.txt");
            await page.screenshot({ path: path.join(artifactDir, "file-manager-renamed.png"), fullPage: true });
            assert.deepEqual(readdirSync(folder), ["a,b.txt"]);
            assert.equal(readFileSync(path.join(folder, "a,b.txt"), "utf8"), "text\n");
        },
    },
    {
        name: "names with a comma, an ampersand or a less-than sign show, copy, download and upload whole",
        timeoutMs: 90000,
        async run({ environment, page, artifactDir }) {
            const names = path.join(environment.servers.folder, "data", "names");
            const inner = path.join(names, "f,1 & <2>");
            mkdirSync(inner, { recursive: true });
            writeFileSync(path.join(inner, "in,&.csv"), "t,x\n");
            const files = { "R&D.txt": "amp & <x>\n", "<b>.txt": "lt\n", "x&amp;y.txt": "entity\n", "a,b.txt": "comma\n" };
            for (const [name, text] of Object.entries(files)) {
                writeFileSync(path.join(names, name), text);
            }
            await page.setViewportSize({ width: 1280, height: 900 });
            await openDevicePage(page, environment);
            await openFilesTab(page);

            const rows = await openFolder(page, "names", "x&amp;y.txt");
            const shown = await rows.evaluateAll((trs) => trs.map((tr) => tr.children[1].textContent).sort());
            assert.deepEqual(shown, [...Object.keys(files), "f,1 & <2>"].sort());
            await page.waitForFunction(() => [...document.querySelectorAll("[data-qoclass=filetree] .qo-tree-label")]
                .some((label) => label.textContent === "f,1 & <2>"));
            await nameCell(rows, "R&D.txt").click();
            await page.waitForFunction(() => document.querySelector("[data-qoclass=filepreview]")
                .textContent.startsWith("amp"));
            assert.equal(await page.locator("[data-qoclass=filepreview]").textContent(), files["R&D.txt"]);
            const [download] = await Promise.all([
                page.waitForEvent("download"),
                page.locator("button[data-rfm=download]").click(),
            ]);
            assert.equal(download.suggestedFilename(), "R&D.txt");
            const saved = path.join(artifactDir, "downloaded-names.txt");
            await download.saveAs(saved);
            assert.equal(readFileSync(saved, "utf8"), files["R&D.txt"]);

            // Copied into the folder whose own name holds all three, by its row.
            await nameCell(rows, "x&amp;y.txt").click();
            await page.waitForFunction(() => document.querySelector("[data-qoclass=filepreview]")
                .textContent.startsWith("entity"));
            await page.locator("button[data-rfm=copy_nodes]").click();
            await nameCell(rows, "f,1 & <2>").dblclick();
            await listed(page, "in,&.csv");
            await page.locator("button[data-rfm=paste_nodes]").click();
            await listed(page, "x&amp;y.txt");
            assert.equal(readFileSync(path.join(inner, "x&amp;y.txt"), "utf8"), files["x&amp;y.txt"]);

            assert.equal(await upload(page, "c&d,<e>.txt", "up\n"), 202);
            await listed(page, "c&d,<e>.txt");
            assert.equal(readFileSync(path.join(inner, "c&d,<e>.txt"), "utf8"), "up\n");
            await page.waitForFunction(() => !document.getElementById("msgdialog").hidden);
            assert.equal(await page.locator("#msgdialogtext").textContent(), "File \"c&d,<e>.txt\" successfully uploaded.\n");
            await page.screenshot({ path: path.join(artifactDir, "file-manager-names.png"), fullPage: true });
            await page.click("#msgdialogconfirm");
            await page.waitForFunction(() => document.getElementById("msgdialog").hidden);

            // A rename to a name the file manager refuses is told, and the file keeps its name.
            await nameCell(page.locator("tbody[id$=folderviewbody] tr:visible"), "in,&.csv").click();
            await page.waitForFunction(() => document.querySelector("[data-qoclass=filepreview]")
                .textContent.startsWith("t,x"));
            // A plain click chooses that row alone: the pasted file, chosen before, is no longer marked.
            assert.deepEqual(await page.locator("tbody[id$=folderviewbody] tr[aria-selected=true]").evaluateAll(
                (trs) => trs.map((tr) => tr.children[1].textContent)), ["in,&.csv"]);
            page.once("dialog", (dialog) => dialog.accept("in<1>.csv"));
            await page.locator("button[data-rfm=rename_nodes]").click();
            await page.waitForFunction(() => !document.getElementById("msgdialog").hidden);
            assert.equal(await page.locator("#msgdialogtitle").textContent(), "Rename operation failed!");
            assert.equal(await page.locator("#msgdialogtext").textContent(), "Filename contains unsupported characters.");
            assert.ok(existsSync(path.join(inner, "in,&.csv")));
            await page.setViewportSize({ width: 1366, height: 768 });
            await page.screenshot({ path: path.join(artifactDir, "file-manager-refused-name.png"), fullPage: true });
        },
    },
    {
        name: "an upload shows in the folder view of every page that shows its folder",
        timeoutMs: 90000,
        async run({ environment, context, page }) {
            const inner = path.join(environment.servers.folder, "data", "shared", "inner");
            mkdirSync(inner, { recursive: true });
            writeFileSync(path.join(inner, "before.txt"), "old\n");
            const other = await context.newPage();
            for (const shown of [page, other]) {
                await openDevicePage(shown, environment);
                await openFilesTab(shown);
                // Down into the folder by its row in the folder view, as a user goes; the tree stays closed.
                const rows = await openFolder(shown, "shared", "inner");
                await nameCell(rows, "inner").dblclick();
                await listed(shown, "before.txt");
            }
            assert.equal(await upload(page, "added.txt", "new\n"), 202);
            await listed(page, "added.txt");
            await listed(other, "added.txt");
            // A file written beside the server, as a recording writes one, shows too.
            writeFileSync(path.join(inner, "recorded.csv"), "t,x\n");
            await listed(page, "recorded.csv");
            await listed(other, "recorded.csv");
        },
    },
];
