// Browser side of the AWG tab's editors: a monospaced text area with line numbers for the sequencer
// program (its changes go to the tab as "program_changed" commands, Ctrl+S saves) and a read-only one for
// the assembly. Both arrive as "string" fragments carrying {program, readonly, mimetype, heightchange}.
// The compiler's messages under the editor link to their lines.
(function () {
    "use strict";

    var SEND_DELAY_MS = 150;

    function build(target) {
        if (target.qoEditor) {
            return target.qoEditor;
        }
        var gutter = document.createElement("pre");
        gutter.className = "qo-awg-gutter";
        gutter.setAttribute("aria-hidden", "true");
        var area = document.createElement("textarea");
        area.className = "qo-awg-text";
        area.spellcheck = false;
        area.setAttribute("wrap", "off");
        area.setAttribute("aria-label", target.classList.contains("qo-awg-assembly") ? "Assembly" : "Sequencer program");
        var body = document.createElement("div");
        body.className = "qo-awg-body";
        body.appendChild(gutter);
        body.appendChild(area);
        var messages = document.createElement("ul");
        messages.className = "qo-awg-messages";
        target.replaceChildren(body, messages);
        var editor = { target: target, gutter: gutter, area: area, messages: messages, lines: 0, timer: null,
                       sent: "", server: null };
        target.qoEditor = editor;
        area.addEventListener("input", function () {
            numberLines(editor);
            schedule(editor);
        });
        area.addEventListener("scroll", function () { gutter.scrollTop = area.scrollTop; });
        area.addEventListener("blur", function () { flush(editor); });
        area.addEventListener("keydown", function (event) {
            if ((event.ctrlKey || event.metaKey) && event.key === "s") {
                event.preventDefault();
                flush(editor);
                command(editor, "program_save", "");
            } else if (event.key === "Tab" && !area.readOnly) {
                event.preventDefault();
                area.setRangeText("    ", area.selectionStart, area.selectionEnd, "end");
                numberLines(editor);
                schedule(editor);
            }
        });
        watchStatus(editor);
        return editor;
    }

    function numberLines(editor) {
        var count = editor.area.value.split("\n").length;
        if (count === editor.lines) {
            return;
        }
        editor.lines = count;
        var numbers = [];
        for (var line = 1; line <= count; ++line) {
            numbers.push(String(line));
        }
        editor.gutter.textContent = numbers.join("\n");
    }

    // With one path the server keeps the data whole: a program holds commas.
    function command(editor, action, data) {
        var tab = editor.target.getAttribute("data-qoawgtab");
        window.qo.send({ action: action, id: tab, path: "/local/" + tab + "/program", data: data });
    }

    function flush(editor) {
        if (editor.timer !== null) {
            clearTimeout(editor.timer);
            editor.timer = null;
        }
        if (editor.area.value !== editor.sent) {
            editor.sent = editor.area.value;
            command(editor, "program_changed", editor.sent);
        }
    }

    function schedule(editor) {
        if (editor.timer !== null) {
            clearTimeout(editor.timer);
        }
        editor.timer = setTimeout(function () { flush(editor); }, SEND_DELAY_MS);
    }

    // Selects a line and scrolls it into view.
    function showLine(editor, line) {
        var text = editor.area.value;
        var start = 0;
        for (var n = 1; n < line && start >= 0; ++n) {
            start = text.indexOf("\n", start) + 1;
            if (start === 0) {
                start = text.length;
                break;
            }
        }
        var end = text.indexOf("\n", start);
        editor.area.focus();
        editor.area.setSelectionRange(start, end < 0 ? text.length : end);
        var lineHeight = editor.area.scrollHeight / Math.max(editor.lines, 1);
        editor.area.scrollTop = Math.max(0, (line - 3) * lineHeight);
    }

    // The compiler's messages of the tab's status field, each with a link to its line when it names one.
    function showMessages(editor, text) {
        var items = text.split("\n").filter(function (line) { return line.trim() !== ""; }).map(function (line) {
            var item = document.createElement("li");
            var found = /\(line: (\d+)\)/.exec(line);
            if (found) {
                var link = document.createElement("a");
                link.href = "#";
                link.className = "qo-awg-line";
                link.textContent = "line " + found[1];
                link.addEventListener("click", function (event) {
                    event.preventDefault();
                    showLine(editor, Number(found[1]));
                });
                item.appendChild(link);
                item.appendChild(document.createTextNode(" " + line));
            } else {
                item.textContent = line;
            }
            return item;
        });
        editor.messages.replaceChildren.apply(editor.messages, items);
    }

    function watchStatus(editor) {
        if (editor.target.classList.contains("qo-awg-assembly")) {
            return;
        }
        var tab = editor.target.closest(".qo-awg");
        var status = tab ? tab.querySelector(".qo-awg-status") : null;
        if (!status) {
            return;
        }
        var observer = new MutationObserver(function () { showMessages(editor, status.textContent); });
        observer.observe(status, { childList: true, characterData: true, subtree: true });
    }

    function apply(type, target, text) {
        if (type !== "string" || !target.classList.contains("qo-awg-editor")) {
            return false;
        }
        var content;
        try {
            content = JSON.parse(text);
        } catch (error) {
            return true;
        }
        var editor = build(target);
        editor.area.readOnly = content.readonly === true;
        // The same text sent again (a height change, the run state) leaves what the user typed since.
        if (content.program !== editor.server || editor.area.value === editor.sent) {
            editor.area.value = content.program;
            editor.sent = content.program;
        }
        editor.server = content.program;
        numberLines(editor);
        return true;
    }

    // A button of the tab acts on the text the user sees: what is still waiting to be sent goes first.
    document.addEventListener("pointerdown", function (event) {
        var tab = event.target.closest ? event.target.closest(".qo-awg") : null;
        if (tab && !event.target.classList.contains("qo-awg-text")) {
            tab.querySelectorAll(".qo-awg-editor").forEach(function (target) {
                if (target.qoEditor) {
                    flush(target.qoEditor);
                }
            });
        }
    }, true);

    window.qoAwgEditor = { apply: apply };
})();
