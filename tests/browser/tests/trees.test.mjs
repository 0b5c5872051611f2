// The node tree and the single tree of the "Nodes" tab: folders open, leaves are chosen with the mouse,
// the node tree's All and None buttons, and the server's own view of the choice (the whole page sent
// again from the server shows it).
import assert from "node:assert/strict";
import path from "node:path";
import { scaled } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

// Adds the Nodes tab in front of the first row's tabs, as a drop from the side bar does; it is then shown.
async function openNodesTab(page) {
    await page.evaluate(() => {
        const row = document.querySelector("ul.tab").id.slice(0, -"tw".length);
        window.qo.send(`?action=command&id=${row}&format=tabadd&data=tab-nodes.html,0`);
    });
    await page.waitForFunction(() => document.querySelectorAll("[data-qoclass=tree] li.qo-tree-leaf[data-key]").length > 0 &&
                                     document.querySelectorAll("[data-qoclass=singletree] li.qo-tree-leaf[data-key]").length > 0);
}

// The tree fragments the page receives over its WebSocket, counted by the element they fill. Set up before
// the page opens its socket.
function countTreeFragments(page) {
    const counts = new Map();
    page.on("websocket", (socket) => socket.on("framereceived", ({ payload }) => {
        for (const match of String(payload).matchAll(/<data childid="([^"]+)" type="tree"/g)) {
            counts.set(match[1], (counts.get(match[1]) || 0) + 1);
        }
    }));
    return counts;
}

// Opens the folders above the leaf of the key, with the mouse, from the top down. The server may send the
// whole tree again meanwhile (a new filter, the whole page again), which closes its folders again: each step
// looks the folders up anew by the leaf they hold, and opens the outermost closed one until the leaf shows.
async function reveal(page, container, key) {
    const leaf = page.locator(`${container} li.qo-tree-leaf[data-key="${key}"]`);
    const closedAbove = page.locator(
        `${container} li.qo-tree-folder:not([aria-expanded="true"]):has(li.qo-tree-leaf[data-key="${key}"])`);
    const deadline = Date.now() + 20000;
    while (!(await leaf.isVisible())) {
        assert.ok(Date.now() < deadline, `${key} is shown once its folders are open`);
        // A folder replaced under the click is found again on the next step.
        await closedAbove.first().locator(":scope > .qo-tree-label").click({ timeout: 2000 }).catch(() => {});
    }
    return leaf;
}

function chosenKeys(page, container) {
    return page.evaluate((c) => [...document.querySelectorAll(`${c} li.qo-tree-leaf[aria-selected=true]`)]
        .map((leaf) => leaf.getAttribute("data-key")).sort(), container);
}

// The whole page again from the server; the trees come back built from the server's values.
async function fromServer(page) {
    await page.evaluate(() => {
        document.querySelectorAll("[data-qoclass=tree], [data-qoclass=singletree]").forEach((c) => { c.qoStale = true; });
        window.qo.send("?action=command&id=mainframe&format=rerender");
    });
    await page.waitForFunction(() => {
        const containers = [...document.querySelectorAll("[data-qoclass=tree], [data-qoclass=singletree]")];
        return containers.length === 2 && containers.every((c) => !c.qoStale && c.querySelector("li.qo-tree-leaf"));
    });
    // The selection follows its tree in the same answer.
    await page.waitForTimeout(200);
}

const nodeTree = "[data-qoclass=tree]";
const singleTree = "[data-qoclass=singletree]";

export const tests = [
    {
        name: "the node tree: folders open, leaves and All and None are chosen, and the server keeps the choice",
        async run({ environment, page, artifactDir }) {
            const treeFragments = countTreeFragments(page);
            await openDevicePage(page, environment);
            await openNodesTab(page);
            // The polls that follow the tab's first answer would bring a second tree.
            await page.waitForTimeout(1500);
            const treeId = await page.locator(nodeTree).getAttribute("id");
            assert.equal(treeFragments.get(treeId), 1, "the added tab's node tree is sent once");
            const frequency = `/${device}/demods/0/sample.frequency`;
            const leaf = await reveal(page, nodeTree, frequency);
            await leaf.locator("input[type=checkbox]").click();
            assert.deepEqual(await chosenKeys(page, nodeTree), [frequency]);
            await page.screenshot({ path: path.join(artifactDir, "node-tree.png"), fullPage: true });
            await fromServer(page);
            assert.deepEqual(await chosenKeys(page, nodeTree), [frequency], "the server has the choice");

            const all = await page.evaluate((c) => [...document.querySelectorAll(`${c} li.qo-tree-leaf[data-key]`)]
                .map((l) => l.getAttribute("data-key")).sort(), nodeTree);
            assert.ok(all.length > 3, `${all.length} leaves`);
            // The tree's own button: the Plotter's math panel has an "Add all".
            await page.locator("button", { hasText: /^All$/ }).click();
            assert.deepEqual(await chosenKeys(page, nodeTree), all);
            await fromServer(page);
            assert.deepEqual(await chosenKeys(page, nodeTree), all, "the server has every leaf");

            await page.locator("button", { hasText: /^None$/ }).click();
            await fromServer(page);
            assert.deepEqual(await chosenKeys(page, nodeTree), []);
        },
    },
    {
        name: "the single tree: its dialog opens, a leaf is chosen and shown, and the server keeps it",
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await openNodesTab(page);
            const display = page.locator(".single-tree label.nodedialog-open");
            // Nothing chosen yet: the bound path starts empty.
            assert.equal(await display.textContent(), "");
            assert.equal(await page.locator(".single-tree .node-dialog").isVisible(), false);
            await page.locator(".single-tree button.nodedialog-open").click();
            assert.equal(await page.locator(".single-tree .node-dialog").isVisible(), true);

            const second = `/${device}/demods/1/sample`;
            const leaf = await reveal(page, singleTree, second);
            await page.screenshot({ path: path.join(artifactDir, "single-tree.png"), fullPage: true });
            await leaf.locator(".qo-tree-label").click();
            assert.equal(await page.locator(".single-tree .node-dialog").isVisible(), false, "a choice closes the dialog");
            await page.waitForFunction(() => document.querySelector(".single-tree label.nodedialog-open")?.textContent === "Demod 2");
            assert.deepEqual(await chosenKeys(page, singleTree), [second]);
            await fromServer(page);
            assert.deepEqual(await chosenKeys(page, singleTree), [second], "the server has the choice");
            assert.equal(await display.textContent(), "Demod 2");
        },
    },
    {
        name: "the node tree's filter: a text that is not a regular expression brings the chosen filter back and says why",
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await openNodesTab(page);
            const treeId = await page.locator(nodeTree).getAttribute("id");
            const filter = page.locator(`input[id="${treeId.slice(0, -"tree".length)}filter"]`);
            await filter.fill("/dev[0-9]+/demods/(");
            await filter.press("Enter");
            const note = page.locator(`input[id="${treeId.slice(0, -"tree".length)}filter"] + span.qo-refusal`);
            await note.waitFor({ timeout: scaled(10000) });
            const reason = await note.textContent();
            assert.match(reason, /^The filter "\/dev\[0-9\]\+\/demods\/\(" is not a regular expression \(/, reason);
            assert.match(reason, /: the filter "All" is shown again\.$/, reason);
            assert.doesNotMatch(reason, /HERE/, "the library's repeat of the text is left out");
            // The first predefined filter is back in the field.
            const filterId = await filter.getAttribute("id");
            await page.waitForFunction((id) => document.getElementById(id)?.value === ".*", filterId,
                                       { timeout: scaled(10000) });
            for (const [width, height] of [[1280, 900], [1366, 768]]) {
                await page.setViewportSize({ width, height });
                // The reason stays beside the field, inside the window.
                const box = await note.boundingBox();
                assert.ok(box && box.x + box.width <= width && box.y + box.height <= height, `${width}x${height}`);
                await page.screenshot({ path: path.join(artifactDir, `node-tree-filter-refused-${width}x${height}.png`) });
            }
        },
    },
];
