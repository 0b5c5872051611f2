// The message dialog of the device page: what the server has to say ("/local/msgdialog/*") is shown with
// its title, text and buttons, and the answer goes back.
import assert from "node:assert/strict";
import path from "node:path";
import { layoutLimitMs, scaled } from "../harness.mjs";
import { openDevicePage } from "./devicepage.test.mjs";

const dialog = "#msgdialog";

function dialogShown(page, shown) {
    return page.waitForFunction(([s, want]) => {
        const element = document.querySelector(s);
        return element !== null && element.hidden === !want && (getComputedStyle(element).display !== "none") === want;
    }, [dialog, shown]);
}

export const tests = [
    {
        name: "the About box opens and closes",
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            await page.click("#footerabout");
            await dialogShown(page, true);
            assert.equal(await page.locator("#msgdialogtitle").textContent(), "About Velmar\u00ae");
            assert.match(await page.locator("#msgdialogtext").textContent(), /Velmar\u00ae Release Version/);
            assert.equal(await page.locator("#msgdialogconfirm").isVisible(), true);
            await page.screenshot({ path: path.join(artifactDir, "about-box.png") });
            await page.click("#msgdialogconfirm");
            await dialogShown(page, false);
        },
    },
    {
        name: "a failed settings save shows its message dialog",
        async run({ environment, page }) {
            await openDevicePage(page, environment);
            // As a user, on the Config tab once it names the settings the page started with: the start's
            // load, when it ends, writes that name into the field.
            await page.locator("li.tabselect label", { hasText: "Config" }).click();
            await page.waitForFunction(() => document.querySelector("[id$='cfgsettingsloaded']")?.textContent.trim(), null,
                                       { timeout: scaled(layoutLimitMs) });
            // An empty name: the save is refused.
            await page.evaluate(() => window.qo.send("?action=set&path=/local/settingsfile&id=mainframe&format=string&data="));
            await page.waitForTimeout(300);
            await page.evaluate(() => window.qo.send("?action=set&path=/local/settingssave&id=mainframe&format=bool&data=1"));
            await dialogShown(page, true);
            assert.equal(await page.locator("#msgdialogtitle").textContent(), "Error");
            assert.match(await page.locator("#msgdialogtext").textContent(), /Settings file name cannot be empty/);
            // Only the confirmation is offered.
            assert.equal(await page.locator("#msgdialogcancel").isVisible(), false);
            await page.click("#msgdialogconfirm");
            await dialogShown(page, false);
        },
    },
];
