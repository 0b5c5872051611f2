// The page's one tree widget: shows the JSON trees the server sends ({"title", "isFolder", "children",
// "key", "icon"}) in the containers it names. A container with data-qoclass="tree" chooses any number of
// leaves (the node tree; the chosen keys are written to the bound path of its element, data-qoparent);
// one with data-qoclass="singletree" chooses one leaf (the single tree; the choice goes to its element as a
// "select" command). Folders open and close; which are open survives a new tree from the server.
// A container with data-qoclass="filetree" shows the file manager's tree ({"id", "text", "type", "state",
// "children": a list, or whether the server has children to load}); the server keeps its selection and
// open folders, and the container's qoFileTree handlers tell it what the user did.
// A container with data-qoclass="grouptree" shows a plot's signal groups ({"title", "path", "isGroup",
// "children", "select", "activate", "addClass", "type", "isAddGroup", "isDelete"}): a click selects a signal
// or group, the box switches a signal, a double click renames a group, and signals and groups are dragged
// onto groups, the new-group entry or the delete entry. Each gesture goes to the element whose id the
// container's id holds before "grouptree", as a command.
(function () {
    "use strict";

    var XHTML = "http://www.w3.org/1999/xhtml";

    function make(tag, className) {
        var element = document.createElementNS(XHTML, tag);
        if (className) {
            element.className = className;
        }
        return element;
    }

    function isSingle(container) {
        return container.getAttribute("data-qoclass") === "singletree";
    }

    function leaves(container) {
        return Array.prototype.slice.call(container.querySelectorAll("li.qo-tree-leaf[data-key]"));
    }

    // The open folders by their titles from the root: a new tree opens the same ones.
    function folderPath(item) {
        var titles = [];
        for (var node = item; node && node.classList && node.classList.contains("qo-tree-folder");
             node = node.parentElement.closest("li.qo-tree-folder")) {
            titles.unshift(node.getAttribute("data-title"));
        }
        return titles.join("\u0000");
    }

    function setOpen(folder, open) {
        folder.setAttribute("aria-expanded", open ? "true" : "false");
        folder.querySelector(":scope > ul").hidden = !open;
    }

    function item(container, node, openFolders) {
        var li = make("li", node.isFolder ? "qo-tree-folder" : "qo-tree-leaf");
        li.setAttribute("role", "treeitem");
        li.setAttribute("data-title", node.title || "");
        var label = make("span", "qo-tree-label");
        label.textContent = node.title || "";
        label.tabIndex = 0;
        if (node.isFolder) {
            li.appendChild(label);
            var list = make("ul", "qo-tree-list");
            list.setAttribute("role", "group");
            (node.children || []).forEach(function (child) {
                list.appendChild(item(container, child, openFolders));
            });
            li.appendChild(list);
            setOpen(li, false);
            return li;
        }
        if (node.key) {
            li.setAttribute("data-key", node.key);
            if (!isSingle(container)) {
                var box = make("input");
                box.type = "checkbox";
                box.tabIndex = -1;
                li.appendChild(box);
            }
        }
        li.appendChild(label);
        return li;
    }

    function build(container, json) {
        if (container.getAttribute("data-qoclass") === "grouptree") {
            buildGroups(container, JSON.parse(json));
            return;
        }
        var openFolders = {};
        Array.prototype.forEach.call(container.querySelectorAll("li.qo-tree-folder[aria-expanded=true]"),
                                     function (folder) { openFolders[folderPath(folder)] = true; });
        var root = JSON.parse(json);
        var top = make("ul", "qo-tree");
        top.setAttribute("role", "tree");
        // The root is the tree itself: its children are the first level.
        (root.isFolder ? root.children || [] : (root.key ? [root] : [])).forEach(function (node) {
            top.appendChild(item(container, node, openFolders));
        });
        container.textContent = "";
        container.appendChild(top);
        Array.prototype.forEach.call(container.querySelectorAll("li.qo-tree-folder"), function (folder) {
            setOpen(folder, openFolders[folderPath(folder)] === true);
        });
        showChosen(container);
    }

    // The chosen keys of a container, as the server last sent them or the user changed them since.
    function chosen(container) {
        return container.qoChosen || [];
    }

    function showChosen(container) {
        var keys = chosen(container);
        leaves(container).forEach(function (leaf) {
            var on = keys.indexOf(leaf.getAttribute("data-key")) >= 0;
            leaf.setAttribute("aria-selected", on ? "true" : "false");
            var box = leaf.querySelector("input[type=checkbox]");
            if (box) {
                box.checked = on;
            }
        });
    }

    // The single tree's choice: the leaf is marked and the folders above it open.
    function activate(container, key) {
        container.qoChosen = key ? [key] : [];
        showChosen(container);
        leaves(container).forEach(function (leaf) {
            if (leaf.getAttribute("data-key") !== key) {
                return;
            }
            for (var folder = leaf.parentElement.closest("li.qo-tree-folder"); folder;
                 folder = folder.parentElement.closest("li.qo-tree-folder")) {
                setOpen(folder, true);
            }
        });
    }

    function select(container, text) {
        container.qoChosen = text ? text.split(",") : [];
        showChosen(container);
    }

    // The node tree writes its whole set of keys to its element's path.
    function sendChosen(container) {
        var element = document.getElementById(container.getAttribute("data-qoparent"));
        var path = element ? element.getAttribute("data-qopath") : null;
        if (!path || !window.qo) {
            return;
        }
        window.qo.send({ action: "set", path: path, id: element.id, format: "string",
                         data: chosen(container).join(",") });
    }

    function choose(container, leaf) {
        var key = leaf.getAttribute("data-key");
        if (isSingle(container)) {
            if (window.qo) {
                window.qo.send({ action: "command", id: container.getAttribute("data-qoparent"), format: "select",
                                 data: key });
            }
            activate(container, key);
            var dialog = container.closest(".node-dialog");
            if (dialog) {
                dialog.style.display = "none";
            }
            return;
        }
        var keys = chosen(container).slice();
        var at = keys.indexOf(key);
        if (at >= 0) {
            keys.splice(at, 1);
        } else {
            keys.push(key);
        }
        container.qoChosen = keys;
        showChosen(container);
        sendChosen(container);
    }

    function containerOf(element) {
        return element.closest ? element.closest("[data-qoclass=tree], [data-qoclass=singletree]") : null;
    }

    function use(event) {
        var container = containerOf(event.target);
        var li = container ? event.target.closest("li.qo-tree-folder, li.qo-tree-leaf") : null;
        if (!li) {
            return;
        }
        // A checkbox keeps its own click: it shows what choose() decides.
        if (event.target.localName !== "input") {
            event.preventDefault();
        }
        if (li.classList.contains("qo-tree-folder")) {
            setOpen(li, li.getAttribute("aria-expanded") !== "true");
        } else if (li.hasAttribute("data-key")) {
            choose(container, li);
        }
    }

    document.addEventListener("click", function (event) {
        // A click on a folder's label, not on the items inside it.
        var li = event.target.closest ? event.target.closest("li.qo-tree-folder, li.qo-tree-leaf") : null;
        if (li && event.target.closest("ul") !== li.querySelector(":scope > ul")) {
            use(event);
        }
    });
    document.addEventListener("keydown", function (event) {
        if ((event.key === "Enter" || event.key === " ") && event.target.classList &&
            event.target.classList.contains("qo-tree-label")) {
            use(event);
        }
    });

    // The All and None buttons below a node tree.
    function chooseAll(treeId, all) {
        var container = document.getElementById(treeId);
        if (!container) {
            return;
        }
        var keys = all ? chosen(container).slice() : [];
        if (all) {
            leaves(container).forEach(function (leaf) {
                var key = leaf.getAttribute("data-key");
                if (keys.indexOf(key) < 0) {
                    keys.push(key);
                }
            });
        }
        container.qoChosen = keys;
        showChosen(container);
        sendChosen(container);
    }

    // ---- the file manager's tree ----

    function fileItem(node) {
        var folder = node.type === "folder";
        var li = make("li", folder ? "qo-tree-folder" : "qo-tree-leaf");
        li.setAttribute("role", "treeitem");
        li.setAttribute("data-key", node.id);
        li.setAttribute("aria-selected", node.state && node.state.selected ? "true" : "false");
        var label = make("span", "qo-tree-label");
        label.textContent = node.text || "";
        label.tabIndex = 0;
        li.appendChild(label);
        if (folder) {
            var list = make("ul", "qo-tree-list");
            list.setAttribute("role", "group");
            if (Array.isArray(node.children)) {
                node.children.forEach(function (child) { list.appendChild(fileItem(child)); });
            } else if (node.children === true) {
                li.setAttribute("data-lazy", "true");
            }
            li.appendChild(list);
            setOpen(li, Boolean(node.state && node.state.opened) && list.firstChild !== null);
        }
        return li;
    }

    function buildFiles(container, json) {
        var top = make("ul", "qo-tree");
        top.setAttribute("role", "tree");
        if (json.trim() !== "") {
            (JSON.parse(json).children || []).forEach(function (node) { top.appendChild(fileItem(node)); });
        }
        container.textContent = "";
        container.appendChild(top);
    }

    function openFileKeys(container) {
        return Array.prototype.map.call(container.querySelectorAll("li.qo-tree-folder[aria-expanded=true]"),
                                        function (folder) { return folder.getAttribute("data-key"); });
    }

    // A click selects the entry (with Ctrl it joins the selection); on a folder it also opens or closes it,
    // and a folder whose entries the server has not sent yet asks for them.
    function useFile(container, li, adding) {
        var handlers = container.qoFileTree;
        if (!handlers) {
            return;
        }
        var keys = adding ? Array.prototype.map.call(container.querySelectorAll("li[aria-selected=true]"),
                                                     function (item) { return item.getAttribute("data-key"); })
                          : [];
        var key = li.getAttribute("data-key");
        if (keys.indexOf(key) < 0) {
            keys.push(key);
        }
        Array.prototype.forEach.call(container.querySelectorAll("li[data-key]"), function (item) {
            item.setAttribute("aria-selected", keys.indexOf(item.getAttribute("data-key")) >= 0 ? "true" : "false");
        });
        handlers.select(keys);
        if (!li.classList.contains("qo-tree-folder") || adding) {
            return;
        }
        var opening = li.getAttribute("aria-expanded") !== "true";
        if (opening && li.getAttribute("data-lazy") === "true") {
            li.removeAttribute("data-lazy");
            handlers.load([key]);
        }
        setOpen(li, opening);
        handlers.opened(openFileKeys(container));
    }

    document.addEventListener("click", function (event) {
        var container = event.target.closest ? event.target.closest("[data-qoclass=filetree]") : null;
        var label = container ? event.target.closest(".qo-tree-label") : null;
        if (label) {
            event.preventDefault();
            useFile(container, label.parentElement, event.ctrlKey || event.metaKey);
        }
    });
    document.addEventListener("keydown", function (event) {
        var container = event.target.closest ? event.target.closest("[data-qoclass=filetree]") : null;
        if (container && event.key === "Enter" && event.target.classList.contains("qo-tree-label")) {
            useFile(container, event.target.parentElement, false);
        }
    });

    // ---- the signal groups of a plot ----

    function groupCommand(container, word, items) {
        var element = container.id.slice(0, -"grouptree".length);
        if (window.qo) {
            window.qo.send("?action=command&id=" + window.qo.encode(element) + "&format=" + word + "&data=" +
                           items.map(window.qo.encode).join(","));
        }
    }

    function groupEntry(node) {
        var li = make("li", node.isGroup && !node.isAddGroup ? "qo-tree-folder qo-group" : "qo-tree-leaf");
        li.setAttribute("role", "treeitem");
        var label = make("span", "qo-tree-label " + (node.addClass || ""));
        label.textContent = node.title || "";
        label.tabIndex = 0;
        if (node.isAddGroup || node.isDelete) {
            li.classList.add(node.isAddGroup ? "qo-group-add" : "qo-group-delete");
            li.appendChild(label);
            return li;
        }
        li.setAttribute("data-path", node.path || "");
        li.setAttribute("data-type", node.type || "");
        li.draggable = true;
        if (node.isGroup) {
            li.appendChild(label);
            var list = make("ul", "qo-tree-list");
            list.setAttribute("role", "group");
            (node.children || []).forEach(function (child) { list.appendChild(groupEntry(child)); });
            li.appendChild(list);
            setOpen(li, node.expand !== false);
            return li;
        }
        li.classList.add("qo-signal");
        li.setAttribute("aria-selected", node.activate ? "true" : "false");
        var box = make("input");
        box.type = "checkbox";
        box.checked = node.select === true;
        li.appendChild(box);
        var swatch = make("span", "qo-swatch " + (node.addClass || ""));
        li.appendChild(swatch);
        label.className = "qo-tree-label";
        li.appendChild(label);
        return li;
    }

    function buildGroups(container, root) {
        var top = make("ul", "qo-tree");
        top.setAttribute("role", "tree");
        (root.children || []).forEach(function (node) { top.appendChild(groupEntry(node)); });
        container.textContent = "";
        container.appendChild(top);
    }

    function groupOf(li) {
        return li.classList.contains("qo-group") ? li : li.parentElement.closest("li.qo-group");
    }

    function groupContainer(element) {
        return element.closest ? element.closest("[data-qoclass=grouptree]") : null;
    }

    function renameGroup(container, group) {
        var label = group.querySelector(":scope > .qo-tree-label");
        var old = group.getAttribute("data-path");
        var input = make("input", "qo-group-rename");
        input.type = "text";
        input.value = old;
        label.replaceWith(input);
        input.focus();
        input.select();
        var done = false;
        function finish(apply) {
            if (done) {
                return;
            }
            done = true;
            var name = input.value;
            input.replaceWith(label);
            if (apply && name !== "" && name !== old) {
                label.textContent = name;
                group.setAttribute("data-path", name);
                groupCommand(container, "rename", [old, name]);
            }
        }
        input.addEventListener("keydown", function (event) {
            if (event.key === "Enter" || event.key === "Escape") {
                event.preventDefault();
                finish(event.key === "Enter");
            }
        });
        input.addEventListener("blur", function () { finish(true); });
    }

    document.addEventListener("click", function (event) {
        var container = groupContainer(event.target);
        var li = container ? event.target.closest("li") : null;
        if (!li || !li.hasAttribute("data-path")) {
            return;
        }
        if (event.target.localName === "input" && event.target.type === "checkbox") {
            groupCommand(container, "setactive", [li.getAttribute("data-path"), event.target.checked ? "true" : "false"]);
            return;
        }
        if (event.target.closest("li") !== li || event.target.localName === "input") {
            return;
        }
        Array.prototype.forEach.call(container.querySelectorAll("li.qo-signal"), function (signal) {
            signal.setAttribute("aria-selected", signal === li ? "true" : "false");
        });
        groupCommand(container, "select", [li.getAttribute("data-path")]);
    });
    document.addEventListener("dblclick", function (event) {
        var container = groupContainer(event.target);
        var label = container ? event.target.closest(".qo-tree-label") : null;
        var group = label ? label.parentElement : null;
        if (group && group.classList.contains("qo-group")) {
            event.preventDefault();
            renameGroup(container, group);
        }
    });

    var draggedEntry = null;
    document.addEventListener("dragstart", function (event) {
        var container = groupContainer(event.target);
        if (container && event.target.hasAttribute && event.target.hasAttribute("data-path")) {
            draggedEntry = event.target;
            event.dataTransfer.effectAllowed = "move";
            event.dataTransfer.setData("text/plain", event.target.getAttribute("data-path"));
        }
    });
    function dropTarget(event) {
        var container = groupContainer(event.target);
        var li = container && draggedEntry && groupContainer(draggedEntry) === container ? event.target.closest("li") : null;
        if (!li) {
            return null;
        }
        if (li.classList.contains("qo-group-add") || li.classList.contains("qo-group-delete")) {
            return li;
        }
        return draggedEntry.classList.contains("qo-signal") ? groupOf(li) : null;
    }
    document.addEventListener("dragover", function (event) {
        if (dropTarget(event)) {
            event.preventDefault();
        }
    });
    document.addEventListener("drop", function (event) {
        var target = dropTarget(event);
        if (!target) {
            return;
        }
        event.preventDefault();
        var container = groupContainer(target);
        var dragged = draggedEntry;
        draggedEntry = null;
        var path = dragged.getAttribute("data-path");
        if (dragged.classList.contains("qo-group")) {
            if (target.classList.contains("qo-group-delete")) {
                dragged.remove();
                groupCommand(container, "deletegroup", [path]);
            }
            return;
        }
        var source = groupOf(dragged);
        if (target.classList.contains("qo-group-delete")) {
            groupCommand(container, "deletesignal", [path]);
        } else if (target.classList.contains("qo-group-add")) {
            groupCommand(container, "newgroup", [path, source.getAttribute("data-path")]);
        } else if (target !== source) {
            // The page shows the move at once; the server answers a refusal with the tree as it is.
            target.querySelector(":scope > ul").appendChild(dragged);
            groupCommand(container, "signalmove", [path, source.getAttribute("data-path"), target.getAttribute("data-path")]);
        }
    });
    document.addEventListener("dragend", function () { draggedEntry = null; });

    window.treeSelectAll = function (treeId) { chooseAll(treeId, true); };
    window.treeDeselectAll = function (treeId) { chooseAll(treeId, false); };
    window.qoTree = { build: build, activate: activate, select: select, buildFiles: buildFiles };
}());
