import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
