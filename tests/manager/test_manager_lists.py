"""The account manager's alias and list views under Xvfb: a domain's
"Aliases" and "MList" nodes show the aliases and lists the control panel
and the services share (bare ones under every domain, other domains'
never) in English and Japanese, the node's menu adds an alias through its
dialog, and the alias and list dialogs open without layout faults in
English and Japanese (screenshots in the build folder's test-output)."""
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))
from orvel_fixture import Installation  # noqa: E402
from gui_harness import OUTPUT, Display, smoke  # noqa: E402
from test_manager_windows import ZEB, click_item, installation, start, value  # noqa: E402

SHOTS = OUTPUT / "manager"


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


@pytest.fixture
def inst():
    with Installation(prefix="ormgl-") as inst:
        yield inst


def names(window):
    """The first column of the list's lines on screen."""
    return [row["texts"][0] for row in window.control("list")["rows"]]


@pytest.mark.parametrize("language", ["en", "ja"])
def test_domain_nodes_show_their_aliases_and_lists(display, inst, language):
    for number, (alias, target) in enumerate([("info@one.test", "taro@one.test"),
                                              ("postmaster", "taro@one.test"),
                                              ("info@two.test", "x@two.test")], 1):
        key = ZEB + "\\Aliases\\%08d" % number
        inst.set_value(key, "Alias", alias)
        inst.set_value(key, "MappedTo", target)
    for name in ("team@one.test", "crew@two.test"):
        inst.add_key(ZEB + "\\Lists\\%s\\Members\\taro@one.test" % name)
    installation(inst)
    root = {"en": "/Domain Lists", "ja": "/ドメイン一覧"}[language]
    with start(display, inst, language=language) as gui:
        gui.wait_window("ManagerFrame")
        click_item(gui, root + "/one.test/Aliases")
        gui.wait_window("ManagerFrame",
                        condition=lambda w: names(w) == ["info@one.test", "postmaster"])
        assert gui.window("ManagerFrame").control("list")["style"] == "details"
        gui.screenshot(SHOTS / ("alias-view-%s.png" % language), "ManagerFrame")
        click_item(gui, root + "/one.test/MList")
        gui.wait_window("ManagerFrame",
                        condition=lambda w: names(w) == ["team@one.test"])
        gui.screenshot(SHOTS / ("list-view-%s.png" % language), "ManagerFrame")
        if language != "en":
            return

        # The node's menu adds an alias through its dialog; a bare name gets
        # the domain.
        click_item(gui, "/Domain Lists/one.test/Aliases")
        item = next(i for i in gui.wait_window("ManagerFrame").control("tree")["items"]
                    if i["path"] == "/Domain Lists/one.test/Aliases")
        x, y, width, height = item["rect"]
        gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "3")
        gui._settle()
        gui.display.xdotool("key", "Down", "Return")
        gui.wait_window("AliasDialog")
        gui.type_into("AliasDialog", "alias", "sales")
        gui.type_into("AliasDialog", "address", "taro@one.test")
        gui.click("AliasDialog", "ok")
        gui.wait_window("ManagerFrame", condition=lambda w: names(w) == [
            "info@one.test", "postmaster", "sales@one.test"])
    assert value(inst, ZEB + "\\Aliases\\00000004", "Alias").strip() == "sales@one.test"
    assert value(inst, ZEB + "\\Aliases\\00000004", "MappedTo").strip() == "taro@one.test"


@pytest.mark.parametrize("language", ["en", "ja"])
def test_alias_and_list_dialogs_open_without_layout_faults(display, inst, language):
    manager = installation(inst)
    for window, title in (("AliasDialog", {"en": "Aliases", "ja": "エイリアス"}),
                          ("ListDetail", {"en": "Mailing List", "ja": "メーリングリスト"})):
        shot = SHOTS / ("%s-%s.png" % (window, language))
        report = smoke(display, manager, window, inst.env(), language, screenshot=shot)
        assert report["problems"] == [], (window, report["problems"])
        assert report["title"] == title[language]
