import os.path
import numpy as np
import a, b
from pkg.sub import name
from . import sibling
from ..models import Model
from __future__ import annotations


def helper(x):
    return x


class Store(Base):
    def save(self, item: str = "a,b"):
        return helper(item)

    @property
    def size(self):
        return 0

    def load(self):
        save()
        self.save()

    @staticmethod
    def make():
        return Store()

    class Inner:
        pass


@decorator
@other
def f(self, x: int = 3, *args, **kwargs) -> None:
    def inner():
        helper(1)
    return inner()


def h(a, b=(1, 2), c: Dict[str, int] = {}):
    class Local:
        pass
    helper(a)
    helper(b)


helper(0)
